// The typed records: rows and wire items in and out, the odd forms flags and ids arrive
// in, and the files stored today read as they are.

#include "DbTestUtil.h"
#include "messaging/db/ImDb.h"
#include "messaging/db/Records.h"
#include "messaging/model/ChatModel.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

using namespace dbtest;

namespace {

// A valid QVariant whose isNull() is true, which is how a stored NULL is given to the records
// here. A default QVariant() is invalid instead, and the flag tests rely on that difference to
// tell a NULL column from a missing one.
const QVariant null = QVariant::fromValue(nullptr);

// Equal as stored: NULL and a missing value alike, numbers by value.
bool sameStored(const QVariant &a, const QVariant &b)
{
    // Two nulls match, but a null and an empty text do not, so a record that turns a NULL column
    // into "" is reported as a difference.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // One text is enough to compare both sides as text: "7" equals the number 7, while "1" does
    // not equal true, which prints as "true".
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    // With no text on either side the values meet as doubles, so the integer 1, 1.0 and true count
    // as the same stored value.
    return a.toDouble() == b.toDouble();
}

// The columns of `written` that differ from `stored`, as "name: stored -> written".
QStringList differences(const QVariantMap &stored, const QVariantMap &written)
{
    // An empty list means that no column present on both sides changed. The readable entries are
    // there for the failure message of the test.
    QStringList out;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // Only columns found on both sides are compared. A written column the row never had is
        // skipped here, and a stored column missing from the written map is not noticed either,
        // because the loop walks the written one. Where that matters the caller compares the key
        // lists as well.
        if (!stored.contains(it.key()))
            continue;
        if (!sameStored(stored.value(it.key()), it.value()))
            out.append(QStringLiteral("%1: %2 -> %3")
                           .arg(it.key(), stored.value(it.key()).toString(), it.value().toString()));
    }
    return out;
}

// Builds a complete received one-to-one row. The NULL quote_id beside the empty group_id is
// deliberate input: both must come back from a record as they went in. Tests replace single
// columns with insert(), which overwrites the value given here.
QVariantMap messageRow(const QString &type, const QVariant &content)
{
    return {{"uuid", "m1"},     {"quote_id", null},  {"send_user_id", "42"},    {"group_id", ""},
            {"user_id", "42"},  {"content", content}, {"time", "2024-01-02 03:04:05"},
            {"msg_type", type}, {"action", "receive"}, {"status", 2},           {"created_at", "2024-01-02 03:04:06"}};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() before the
// rest. A slot named like a test plus _data fills the table of that test, which then runs once for
// each row and picks its columns by name with QFETCH, so the names and types in addColumn and
// QFETCH must agree.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode has to be on before the next line, which deletes a directory tree: from here
        // on QStandardPaths answers with its test locations instead of the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        QDir(appDataDir()).removeRecursively();
        // The id is the same "records" that storedFilesReadUnchanged() passes to userDbPath() when
        // it prepares a file before ImDb::open(). Change one and the other must follow.
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("records")); });
    }

    void messageRowRoundTrip_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("bodyName"); // "name" of the decoded content
        // The content holds something like a JSON object, yet a text message is expected to have
        // no decoded name.
        QTest::newRow("text") << messageRow("text", "hello {\"name\":1}") << int(MessageType::text) << QString();
        QTest::newRow("file") << messageRow("file", "{\"name\":\"a.pdf\",\"size\":3}") << int(MessageType::file)
                              << "a.pdf";
        // Content that cannot be parsed leaves the decoded body without a name, but the raw text
        // "broken{" must still be written back untouched.
        QTest::newRow("image, content not JSON") << messageRow("image", "broken{") << int(MessageType::image)
                                                 << QString();
        // A newer build's type reads as text and is written back by its own name.
        QTest::newRow("unknown type") << messageRow("sticker", "{}") << int(MessageType::text) << QString();
        QVariantMap own = messageRow("tip", "{\"name\":\"x\"}");
        // A NULL sender has to be written back as NULL. Since differences() tells NULL from "", a
        // record that kept only an empty text here would fail the round trip.
        own.insert("send_user_id", null);
        own.insert("action", "send");
        own.insert("status", 0);
        own.insert("quote_id", "m0");
        QTest::newRow("own tip, quoted") << own << int(MessageType::tip) << "x";
    }
    void messageRowRoundTrip()
    {
        QFETCH(QVariantMap, row);
        QFETCH(int, type);
        QFETCH(QString, bodyName);
        const Message m = Message::fromRow(row);
        QCOMPARE(int(m.type), type);
        QCOMPARE(m.body.value("name").toString(), bodyName);
        // Values first, then the column names: a column that toRow() forgot would slip past
        // differences(), and the key comparison on the next line catches it. Both maps are sorted
        // by key, so the lists can be compared directly.
        QCOMPARE(differences(row, m.toRow()), QStringList());
        QCOMPARE(m.toRow().keys(), row.keys());
        QCOMPARE(Message::fromRow(m.toRow()), m);
    }

    void messageStatusFromRow_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("status");
        QTest::newRow("read") << QVariant(3) << int(MessageStatus::read);
        // The status is read by value, so a column that comes back as the real 4.0 gives the same
        // state as the integer 4.
        QTest::newRow("as real") << QVariant(4.0) << int(MessageStatus::error);
        // A row without a status counts as still sending, not as finished or failed.
        QTest::newRow("NULL") << null << int(MessageStatus::sending);
        // A number outside the known states falls back to finish, so 9 neither fails the read nor
        // shows the message as an error.
        QTest::newRow("never written number") << QVariant(9) << int(MessageStatus::finish);
    }
    void messageStatusFromRow()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, status);
        QVariantMap row = messageRow("text", "x");
        row.insert("status", stored);
        QCOMPARE(int(Message::fromRow(row).status), status);
    }

    void messageFromWire_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected"); // uuid, user_id, send_user_id, group_id, type, data, sender, group
        QTest::newRow("plain") << QByteArray("{\"uuid\":\"u1\",\"user_id\":\"7\",\"send_user_id\":\"7\",\"group_id\":\"\"," "\"type\":\"text\",\"data\":\"hi\",\"user\":{\"name\":\"Ann\",\"avatar\":\"a.png\"}}")
                               << QStringList{"u1", "7", "7", "", "text", "hi", "Ann", ""};
        // Ids become text without a decimal part: 7 and 7.0 both give "7", and 12 gives "12". The
        // user arrives as a string that itself holds JSON and has to be parsed a second time to
        // find "Bo". The group name is taken because group_id is set.
        QTest::newRow("numeric ids, user as JSON text")
            << QByteArray("{\"uuid\":\"u2\",\"user_id\":7,\"send_user_id\":7.0,\"group_id\":12,\"type\":\"text\",\"data\":\"x\"," "\"user\":\"{\\\"name\\\":\\\"Bo\\\"}\",\"group\":{\"name\":\"Team\"}}")
            << QStringList{"u2", "7", "7", "12", "text", "x", "Bo", "Team"};
        // Data sent as an object is kept as its compact JSON text, so content is a string
        // whichever form the wire used.
        QTest::newRow("content as object")
            << QByteArray("{\"uuid\":\"u3\",\"user_id\":\"7\",\"type\":\"image\",\"data\":{\"file_url\":\"https://h/x.png\"}}")
            << QStringList{"u3", "7", "", "", "image", "{\"file_url\":\"https://h/x.png\"}", "", ""};
        QTest::newRow("missing fields") << QByteArray("{\"type\":\"tip\"}")
                                        << QStringList{"", "", "", "", "tip", "", "", ""};
        // A value of the wrong kind is read leniently instead of rejecting the item: an object as
        // id gives an empty id, a list as user gives an empty sender name, while the number 5 as
        // type survives as the type name "5".
        QTest::newRow("wrong types")
            << QByteArray("{\"uuid\":\"u4\",\"user_id\":{\"a\":1},\"type\":5,\"data\":\"x\",\"user\":[1],\"group\":\"nope\"}")
            << QStringList{"u4", "", "", "", "5", "x", "", ""};
        QTest::newRow("group data of a one-to-one message ignored")
            << QByteArray("{\"uuid\":\"u5\",\"user_id\":\"7\",\"type\":\"text\",\"group\":{\"name\":\"G\"}}")
            << QStringList{"u5", "7", "", "", "text", "", "", ""};
    }
    void messageFromWire()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        const QJsonObject item = QJsonDocument::fromJson(json).object();
        // A typing error in the test's own JSON would parse to an empty object and be read as a
        // message with empty fields, so it is stopped here.
        QVERIFY(!item.isEmpty());
        const Message m = Message::fromJson(item);
        QCOMPARE((QStringList{m.uuid, m.userId, m.sendUserId, m.groupId, m.typeName(), m.content, m.senderName,
                              m.groupName}),
                 expected);
        // What goes out reads back the same.
        QCOMPARE(Message::fromJson(m.toJson()), m);
    }

    // The frame a message goes out in: the fields the service reads, nothing of the row
    // (status, time, sender), a type or action this build does not name as it came.
    void messageFrames_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("frame");
        // The numeric user_id goes out as the text "7". The ids the item lacks are sent as empty
        // strings, whereas quote_id is left out altogether when there is no quote.
        QTest::newRow("as sent") << QByteArray("{\"type\":\"text\",\"data\":\"hi\",\"action\":\"send\",\"user_id\":7}")
                                 << QByteArray("{\"action\":\"send\",\"data\":\"hi\",\"group_id\":\"\",\"type\":\"text\",\"user_id\":\"7\",\"uuid\":\"\"}");
        QTest::newRow("a row's fields are not sent")
            << QByteArray("{\"uuid\":\"u1\",\"type\":\"text\",\"data\":\"hi\",\"action\":\"send\",\"group_id\":12,\"send_user_id\":\"3\",\"status\":2,\"time\":\"2024-01-01 00:00:00\",\"user\":{\"name\":\"A\"}}")
            << QByteArray("{\"action\":\"send\",\"data\":\"hi\",\"group_id\":\"12\",\"type\":\"text\",\"user_id\":\"\",\"uuid\":\"u1\"}");
        // Data that came as an object goes out as a string, hence the escaped quotes in the
        // expected frame. Here quote_id is set, so it does appear.
        QTest::newRow("a later type, a quote")
            << QByteArray("{\"uuid\":\"u2\",\"type\":\"poll\",\"data\":{\"q\":1},\"action\":\"send\",\"quote_id\":\"q9\"}")
            << QByteArray("{\"action\":\"send\",\"data\":\"{\\\"q\\\":1}\",\"group_id\":\"\",\"quote_id\":\"q9\",\"type\":\"poll\",\"user_id\":\"\",\"uuid\":\"u2\"}");
        QTest::newRow("an action of the call code")
            << QByteArray("{\"uuid\":\"u3\",\"type\":\"call\",\"action\":\"cancel_call\",\"data\":\"{}\",\"user_id\":\"5\"}")
            << QByteArray("{\"action\":\"cancel_call\",\"data\":\"{}\",\"group_id\":\"\",\"type\":\"call\",\"user_id\":\"5\",\"uuid\":\"u3\"}");
    }
    void messageFrames()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, frame);
        const Message m = Message::fromJson(QJsonDocument::fromJson(json).object());
        // QJsonObject keeps its keys sorted, so the compact bytes do not depend on the order in
        // which toFrame() filled its map and can be compared whole.
        QCOMPARE(QJsonDocument(QJsonObject::fromVariantMap(m.toFrame())).toJson(QJsonDocument::Compact), frame);
    }

    // A caller's change of a conversation row: the columns it names, flags as 1/0, the
    // status as its number; keys that are no column of the row are not written.
    void chatChangeColumns_data()
    {
        QTest::addColumn<QVariantMap>("given");
        QTest::addColumn<QVariantMap>("row");
        // The text "1" is not a flag, so unread is written as 0. The column is still written
        // because the caller named it, whereas a flag that was not named would be left out of the
        // row.
        QTest::newRow("flags in their forms")
            << QVariantMap{{"is_top", true}, {"remind", 0}, {"show_nick", 1.0}, {"unread", "1"}}
            << QVariantMap{{"is_top", 1}, {"remind", 0}, {"show_nick", 1}, {"unread", 0}};
        // An empty content and a count of 0 are values to store, not signs of a field left unset.
        // The numeric avatar becomes the text "12".
        QTest::newRow("texts, a count, a status")
            << QVariantMap{{"title", "Ada"}, {"avatar", 12}, {"content", ""}, {"count", 0}, {"status", 3}}
            << QVariantMap{{"title", "Ada"}, {"avatar", "12"}, {"content", ""}, {"count", 0}, {"status", 3}};
        // Even uuid is ignored: a change does not carry the key of the row it is meant for. With
        // no known column left the change must report itself empty.
        QTest::newRow("no column") << QVariantMap{{"notice", "x"}, {"uuid", "_1"}, {"is_friend", true}}
                                   << QVariantMap{};
    }
    void chatChangeColumns()
    {
        QFETCH(QVariantMap, given);
        QFETCH(QVariantMap, row);
        const ChatChange change = ChatChange::fromRow(given);
        QCOMPARE(change.toRow(), row);
        QCOMPARE(change.isEmpty(), row.isEmpty());
        QCOMPARE(ChatChange::fromRow(change.toRow()), change);
    }

    void flagForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("1.0") << QVariant(1.0) << true;
        QTest::newRow("stored integer 1") << QVariant(qlonglong(1)) << true;
        QTest::newRow("0") << QVariant(0) << false;
        // Only the value one switches a flag on. Other non-zero numbers do not, unlike the usual
        // conversion of a number to bool.
        QTest::newRow("2") << QVariant(2) << false;
        // A text is never a flag, as in every other reader of the engine.
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("NULL") << null << false;
        QTest::newRow("missing") << QVariant() << false;
    }
    void flagForms()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, on);
        QVariantMap row{{"uuid", "_1"}, {"user_id", "1"}};
        for (const char *name : {"is_top", "remind", "show_nick", "unread"}) {
            // The invalid value of the "missing" case is left out of the row altogether, while
            // NULL is valid and goes in as a column. Both must read as off.
            if (value.isValid())
                row.insert(QLatin1String(name), value);
        }
        const Conversation fromRow = Conversation::fromRow(row);
        const Conversation fromWire = Conversation::fromJson(row);
        for (const Conversation &c : {fromRow, fromWire}) {
            QCOMPARE(c->isTop, on);
            QCOMPARE(c->remind, on);
            QCOMPARE(c->showNick, on);
            QCOMPARE(c->unread, on);
        }
        // toRow() writes a plain 1 or 0 whatever form came in, so a NULL or missing flag is stored
        // as 0 once the conversation is written back.
        QCOMPARE(fromRow.toRow().value("is_top"), QVariant(on ? 1 : 0));
        QCOMPARE(records::flag(value), on);
    }

    // The list's rows read as ChatModel::format has always made them: the map QML and the
    // route parameters get is the same, key for key.
    void conversationMapAsFormatted_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::newRow("one-to-one with a message")
            << QVariantMap{{"uuid", "_42"},       {"chat_type", "chat"},    {"show_nick", 0},
                           {"user_id", "42"},     {"group_id", ""},         {"avatar", "a.png"},
                           {"title", "Ada"},      {"unread", 0},            {"remind", 1},
                           {"is_top", 1},         {"message_id", 9},        {"send_user_id", "42"},
                           {"msg_type", "text"},  {"content", "hi"},        {"status", 2},
                           {"time", "2024-01-01 10:00:00"}, {"created_at", "2024-01-01 10:00:01"},
                           {"count", 3},          {"username", null}};
        // Without a message the columns that describe one are NULL, while the flags arrive as a
        // real, a bool and a NULL. The formatted map and the record must treat each of these
        // alike.
        QTest::newRow("group without messages")
            << QVariantMap{{"uuid", "7_"},     {"chat_type", "group"}, {"show_nick", 1},   {"user_id", null},
                           {"group_id", "7"},  {"avatar", null},       {"title", "Seven"}, {"unread", 1.0},
                           {"remind", true},   {"is_top", null},       {"message_id", null}, {"send_user_id", null},
                           {"msg_type", null}, {"content", null},      {"status", null},   {"time", null},
                           {"created_at", null}, {"count", 0},         {"username", null}};
        QTest::newRow("time from created_at, empty texts kept")
            << QVariantMap{{"uuid", "_5"},    {"user_id", "5"},   {"group_id", ""},          {"title", ""},
                           {"avatar", ""},    {"content", ""},    {"time", null},            {"created_at", "2024-05-05"},
                           {"status", 0},     {"count", qlonglong(120)}, {"id", qlonglong(4)}, {"name", "N"}};
    }
    void conversationMapAsFormatted()
    {
        QFETCH(QVariantMap, row);
        // The output of ChatModel::format() is the reference, not a map written out by hand, so a
        // change to either side alone makes this test fail.
        const QVariantMap formatted = ChatModel().format({row}).first();
        const Conversation c = Conversation::fromRow(row);
        QCOMPARE(c.toMap(), formatted);
        // The value-list form of the list query reads the same.
        QCOMPARE(Conversation::fromRow(row.keys(), row.values()), c);
        // Only a conversation with its reminder on adds to the badge. The first row has remind 1
        // and count 3 and gives 3; the last has a count of 120 but no remind column, which reads
        // as off, and gives 0.
        QCOMPARE(c.badgeShare(), c->remind ? c->count : 0);

        // Copies share their values until one is written; the written copy alone changes,
        // and equal values read apart still compare equal.
        Conversation copy = c;
        QVERIFY(copy.isSharedWith(c));
        // Writing through the arrow on a non-const conversation detaches it first. Without that
        // step the new title would show up in c as well, which the comparison with the formatted
        // map below would reveal.
        copy->title = QStringLiteral("renamed");
        copy.set(Conversation::HasTitle);
        QVERIFY(!copy.isSharedWith(c));
        QCOMPARE(c.toMap(), formatted);
        QVERIFY(copy != c);
        // Reading the row again gives equal values in separate storage, so the comparison cannot
        // succeed merely because both sides share one block.
        copy = Conversation::fromRow(row);
        QVERIFY(!copy.isSharedWith(c));
        QCOMPARE(copy, c);
    }

    // The conversation a map names: its key, and the name and flags a new row gets.
    void conversationNamedByAMap_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("newRow");
        // What a new row holds when the map names nothing but user 42: a one-to-one chat with the
        // reminder on, the other flags off and empty texts. The cases below state only how they
        // depart from it.
        const QVariantMap plain{{"uuid", "_42"},  {"user_id", "42"}, {"group_id", ""}, {"title", ""},
                                {"avatar", ""},   {"chat_type", "chat"}, {"unread", 0}, {"remind", 1},
                                {"show_nick", 0}, {"updated_at", ""}};
        // insert() replaces a key that is already there, so the changes win over the defaults
        // taken from plain.
        const auto with = [&plain](const QVariantMap &changes) {
            QVariantMap m = plain;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        // The key is built from the id and an underscore whose side tells the kind: user 42 gives
        // "_42", group 7 in the next case gives "7_".
        QTest::newRow("a user by number") << QVariantMap{{"user_id", 42.0}} << "_42" << plain;
        // When the map has both a name and a title, the name "N" becomes the title of the new row
        // and "T" is dropped.
        QTest::newRow("a group, named first by its name")
            << QVariantMap{{"group_id", 7}, {"user_id", ""}, {"title", "T"}, {"name", "N"}, {"avatar", "a.png"}}
            << "7_"
            << with({{"uuid", "7_"}, {"user_id", ""}, {"group_id", "7"}, {"title", "N"}, {"avatar", "a.png"},
                     {"chat_type", "group"}});
        // Missing ids are empty ones: a bare "id" never names the user, the row's own key does.
        QTest::newRow("only an id and a key") << QVariantMap{{"id", 42}, {"uuid", "k"}} << "k"
                                              << with({{"uuid", "k"}, {"user_id", ""}});
        QTest::newRow("flags as they come")
            << QVariantMap{{"user_id", "42"}, {"remind", 0}, {"unread", true}, {"show_nick", 1.0}} << "_42"
            << with({{"remind", 0}, {"unread", 1}, {"show_nick", 1}});
        // A text is not a flag, so "0" cannot turn the reminder off and the default of 1 remains.
        // The number 0 in the case before does turn it off.
        QTest::newRow("the reminder stays on for a text") << QVariantMap{{"user_id", "42"}, {"remind", "0"}} << "_42"
                                                          << plain;
    }

    void conversationNamedByAMap()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, key);
        QFETCH(QVariantMap, newRow);
        const Conversation c = Conversation::named(map);
        QCOMPARE(c->uuid, key);
        QCOMPARE(c.toNewRow(), newRow);
    }

    void usersRoundTrip()
    {
        // An empty avatar next to a NULL phone checks that each is written back as its own kind of
        // nothing.
        const QVariantMap userRow{{"id", qlonglong(3)}, {"user_id", "42"}, {"name", "Ada"}, {"avatar", ""},
                                  {"phone", null},      {"bio", "b"},      {"created_at", "2024-01-01 00:00:00"}};
        const ChatUser user = ChatUser::fromRow(userRow);
        QCOMPARE(differences(userRow, user.toRow()), QStringList());
        // On the wire a user's id is called "id" and may be a real number; it must end up as "42",
        // without a decimal part.
        QCOMPARE(ChatUser::fromJson(QJsonDocument::fromJson("{\"id\":42.0,\"name\":\"Ada\",\"avatar\":\"x\"}").toVariant().toMap())
                     .userId,
                 QStringLiteral("42"));
        QCOMPARE(ChatUser::fromJson(user.toJson().toVariantMap()).userId, user.userId);

        const QVariantMap contactRow{{"id", qlonglong(1)}, {"user_id", "42"}, {"name", "Ada"}, {"username", "ada"},
                                     {"user_nick", null},  {"avatar", "a"},   {"phone", "1"},  {"created_at", null}};
        const Contact contact = Contact::fromRow(contactRow);
        QCOMPARE(differences(contactRow, contact.toRow()), QStringList());
        QCOMPARE(contact.shownName(), QStringLiteral("Ada"));
        // The name shown is the remark if there is one, otherwise the contact's own name, in
        // preference to the username: "Ada" first, then "Aunt" once userNick is set.
        Contact remarked = contact;
        remarked.userNick = QStringLiteral("Aunt");
        QCOMPARE(remarked.shownName(), QStringLiteral("Aunt"));
        QCOMPARE(Contact::fromJson(remarked.toJson().toVariantMap()).userNick, QStringLiteral("Aunt"));

        const QVariantMap memberRow{{"id", qlonglong(8)}, {"flag", "7_9"}, {"group_id", "7"}, {"user_id", "9"},
                                    {"name", "Nine"},     {"avatar", null}, {"created_at", "2024-01-01"}};
        const GroupMember member = GroupMember::fromRow(memberRow);
        QCOMPARE(differences(memberRow, member.toRow()), QStringList());
        // This member item does not say which group it belongs to, so the caller passes the group
        // id. flag() joins group and user, "7" and "9", into "7_9", the same text as in the stored
        // row above.
        const GroupMember fromWire = GroupMember::fromJson({{"user_id", 9}, {"name", "Nine"}}, QStringLiteral("7"));
        QCOMPARE(fromWire.flag(), QStringLiteral("7_9"));
    }

    // A record read from the wire saves the fields the item had and no others, so a reply
    // that leaves a field out keeps what is stored, while a null one clears it.
    void savesWriteWhatTheRecordHas_data()
    {
        QTest::addColumn<QVariantMap>("saved");
        QTest::addColumn<QVariantMap>("expected");
        // These maps are compared exactly and not through sameStored(), so a column to be cleared
        // is expected as an invalid QVariant rather than as the null constant of this file.
        const QVariant none;
        QTest::newRow("contact, id only") << Contact::fromJson({{"user_id", 5}}).toSavedRow()
                                          << QVariantMap{{"user_id", "5"}};
        // A null name clears the column to NULL, while a null user_nick is saved as an empty text.
        // The username and avatar were not in the item, so they are absent from the row and keep
        // their stored values.
        QTest::newRow("contact, nulls")
            << Contact::fromJson({{"id", "5"}, {"name", null}, {"user_nick", null}, {"phone", 123}}).toSavedRow()
            << QVariantMap{{"user_id", "5"}, {"name", none}, {"user_nick", ""}, {"phone", "123"}};
        // A contact filled in by code did not come from an item that left fields out, so it saves
        // all its columns, and those not set here are written as NULL or, for user_nick, as "".
        Contact made;
        made.userId = QStringLiteral("5");
        made.name = QStringLiteral("Bo");
        QTest::newRow("contact made here")
            << made.toSavedRow()
            << QVariantMap{{"user_id", "5"}, {"name", "Bo"}, {"username", none},
                           {"user_nick", ""}, {"avatar", none}, {"phone", none}};
        QTest::newRow("user") << ChatUser::fromJson({{"id", 42.0}, {"bio", "b"}, {"created_at", "2024-01-01"}}).toSavedRow()
                              << QVariantMap{{"user_id", "42"}, {"bio", "b"}, {"created_at", "2024-01-01"}};
        QTest::newRow("member") << GroupMember::fromJson({{"user_id", 9}, {"avatar", "a"}}, "7").toSavedRow()
                                << QVariantMap{{"flag", "7_9"}, {"group_id", "7"}, {"user_id", "9"}, {"avatar", "a"}};
    }

    void savesWriteWhatTheRecordHas()
    {
        QFETCH(QVariantMap, saved);
        QFETCH(QVariantMap, expected);
        QCOMPARE(saved, expected);
    }

    // An outbox row is sent again as the frame it stored; a text that is not an object is
    // no frame at all (and is dropped by the caller).
    void pendingFrames_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("isFrame");
        QTest::addColumn<int>("action");
        QTest::newRow("send") << R"({"action":"send","uuid":"u","data":"hi"})" << true << int(MessageAction::send);
        QTest::newRow("recall") << R"({"action":"recall","uuid":"u"})" << true << int(MessageAction::recall);
        // An object without an action is still a frame. Having no action and being no frame are
        // separate answers, so a caller must check the frame and not only the action.
        QTest::newRow("no action") << R"({"uuid":"u"})" << true << int(MessageAction::none);
        // Valid JSON is not enough: a list is refused even though the object inside it would be a
        // frame by itself.
        QTest::newRow("list") << R"([{"action":"send"}])" << false << int(MessageAction::none);
        QTest::newRow("not JSON") << "send" << false << int(MessageAction::none);
    }

    void pendingFrames()
    {
        QFETCH(QString, stored);
        QFETCH(bool, isFrame);
        QFETCH(int, action);
        const PendingFrame p = PendingFrame::fromRow({{"id", qlonglong(4)}, {"uuid", "u"}, {"message", stored}});
        QCOMPARE(p.uuid, QStringLiteral("u"));
        QCOMPARE(p.frame.has_value(), isFrame);
        QCOMPARE(int(p.action()), action);
        // Both sides go through compact JSON, so spacing and key order in the stored text do not
        // matter. The optional is read only after the check above has shown that it holds a frame.
        if (isFrame)
            QCOMPARE(QJsonDocument::fromVariant(*p.frame).toJson(QJsonDocument::Compact),
                     QJsonDocument::fromJson(stored.toUtf8()).toJson(QJsonDocument::Compact));
    }

    // A file of today (an older one upgraded on open): every row read and written back
    // through its record stores the same values, and the conversation list reads the same
    // maps as before.
    void storedFilesReadUnchanged()
    {
        // The order matters: the file is built and filled in the old schema first, and
        // ImDb::open() then upgrades it, so the rows compared below have been through the upgrade.
        QVERIFY(buildFixture(QStringLiteral("schema_v7.sql"), userDbPath(QStringLiteral("records"))));
        {
            RawDb raw(userDbPath(QStringLiteral("records")));
            // The rows mix empty texts with NULLs, such as the missing time of m3 and the avatar
            // of user 9, because those are the values a record could most easily confuse when
            // writing back.
            QVERIFY(raw.exec(
                "INSERT INTO message_list (uuid, send_user_id, group_id, user_id, content, time, msg_type, action, "
                "status, created_at) VALUES ('m2', '', '', '42', '{\"name\":\"a.pdf\"}', '2023-07-01 09:01:00', "
                "'file', 'send', 4, '2023-07-01 09:01:00'), ('m3', '9', '7', '', 'hey', NULL, 'text', 'receive', "
                "2, '2023-07-01 09:02:00');"
                "INSERT INTO chat_list (uuid, user_id, group_id, title, chat_type, is_top, remind) "
                "VALUES ('7_', '', '7', 'Seven', 'group', 1, 0);"
                "INSERT INTO chat_user (user_id, name, avatar) VALUES ('9', 'Nine', NULL);"
                "INSERT INTO contact (user_id, name, username, user_nick, created_at) "
                "VALUES ('42', 'Ada', 'ada', '', '2023-07-01 08:00:00');"));
        }
        run(ImDb::open());
        // Member rows of before the flag are dropped on upgrade; one of today's.
        QVERIFY(run(ImDb::insert(QStringLiteral("group_chat_user"), {{"flag", "7_9"}, {"group_id", "7"},
                                                                     {"user_id", "9"}, {"name", "Nine"}})));
        // Pairs each table with the read and write of its own record, so one loop can check them
        // all. A new table needs an entry here and at least one row in the file.
        const QList<std::pair<QString, std::function<QVariantMap(const QVariantMap &)>>> tables{
            {"message_list", [](const QVariantMap &r) { return Message::fromRow(r).toRow(); }},
            {"chat_list", [](const QVariantMap &r) { return Conversation::fromRow(r).toRow(); }},
            {"chat_user", [](const QVariantMap &r) { return ChatUser::fromRow(r).toRow(); }},
            {"contact", [](const QVariantMap &r) { return Contact::fromRow(r).toRow(); }},
            {"group_chat_user", [](const QVariantMap &r) { return GroupMember::fromRow(r).toRow(); }},
        };
        for (const auto &[table, through] : tables) {
            const DbRows rows = run(ImDb::query(QStringLiteral("SELECT * FROM ") + table));
            // An empty table would pass the loop below without a single comparison, so every table
            // listed must have a row.
            QVERIFY2(!rows.isEmpty(), qPrintable(table));
            for (const QVariantMap &row : rows)
                QVERIFY2(differences(row, through(row)).isEmpty(),
                         qPrintable(table + QLatin1Char(' ') + differences(row, through(row)).join(", ")));
        }

        const DbTable list = run(ChatModel().getListTable());
        QCOMPARE(list.rows.size(), 2);
        for (const QVariantList &values : list.rows) {
            QVariantMap row;
            // The query returns its column names once and each row as bare values. They are joined
            // by position here, since format() takes maps.
            for (qsizetype i = 0; i < list.columns.size(); ++i)
                row.insert(list.columns.at(i), values.at(i));
            QCOMPARE(Conversation::fromRow(list.columns, values).toMap(), ChatModel().format({row}).first());
        }
        run(ImDb::close());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
