// Group work against the local service: creating a group writes its conversation row once
// and reports every failure in a dialog; the settings page's load, switches, names and
// leaving reach the service, the open chat and the conversation row; a refused switch
// reports failure; member paging reads "last_page" strictly; and the paging helpers.

#include "EngineFixture.h"

#include "core/AppRouter.h"
#include "messaging/FileAction.h"
#include "contacts/GroupAction_p.h"
#include "contacts/Groups_p.h"
#include "core/Navigator.h"
#include "core/UI.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

// Prefix shared by direct requests and scripted replies, so a scripted path has to spell out the
// endpoint that the action under test will call.
const QString kChat = QStringLiteral("/api/v1/user/chat/");

// The smallest picked contact used here. The name is derived from the id, so id "5" gives "n5".
QVariantMap contact(const QString &id)
{
    return {{QStringLiteral("user_id"), id}, {QStringLiteral("name"), QStringLiteral("n") + id}};
}

// Reads the local conversation row straight from the database. A missing row gives nullopt, which
// lets settings() tell a dropped conversation from a changed one.
std::optional<QVariantMap> chatRow(const QString &uuid)
{
    const DbRows r = rows(QStringLiteral("SELECT * FROM chat_list WHERE uuid=?"), {uuid});
    if (r.isEmpty())
        return std::nullopt;
    return r.first();
}

// The dialogs on top of the root navigator, closed; their texts, the top one first.
QString takeDialog()
{
    QStringList texts;
    // Stops at an empty stack or at the first entry that is not a dialog, so ordinary pages below
    // stay open.
    while (NavEntry *top = AppRouter::rootNavigator()->top()) {
        if (top->kind() != NavEntry::Dialog)
            break;
        texts << top->properties().value(QStringLiteral("message")).toString();
        top->close();
        // If closing left the same entry on top, going round again would never end. Only the
        // pointers are compared here, and the text has already been collected.
        if (AppRouter::rootNavigator()->top() == top)
            break;
    }
    // Two dialogs come back as "first|second", so comparing with a single expected message also
    // fails when an extra dialog was shown. No dialog gives an empty text.
    return texts.join(QLatin1Char('|'));
}

// Answers the file picker at once with a preset list. The default empty answer plays a cancelled
// picker, and the counter shows whether the picker was opened at all.
class PickedFiles : public FileDialogs
{
public:
    QStringList answer;
    int asked = 0;
    QCoro::Task<QStringList> openFiles(QString, bool) override
    {
        ++asked;
        co_return answer;
    }
    QCoro::Task<QString> saveFile(QString) override { co_return QString(); }
};

} // namespace

// Qt Test runs the slots in the order they are declared, against one service and one database that
// are not reset between them. That is why the cases create their own groups or use ids of their
// own, such as 777 and 555.
class TestGroups : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;
    // A separate login for alice, used to check what the service really holds without going
    // through the code under test. It is created only after the service is running.
    std::unique_ptr<ServiceClient> aliceRest;

    // Reads the group as alice sees it, so a title she set for herself comes back here. A reply
    // without a record turns into an empty object, whose fields then read as 0, false or an empty
    // text.
    QJsonObject serviceGroup(const QString &id)
    {
        return aliceRest->get(kChat + QStringLiteral("group/") + id).data().toObject();
    }

    // Gives an empty id when creation fails, which callers check first. A failure dialog is not
    // taken here, so cleanup() would find it.
    QString createdGroup(const QVariantList &contacts, const QString &title)
    {
        const auto chat = dbtest::run(GroupAction::create(contacts, title));
        return chat ? (*chat)->groupId : QString();
    }

    // Queues a canned reply for one method and path. It has to be called before the action that
    // should receive it.
    void script(const QString &method, const QString &path, int status, const QJsonObject &body)
    {
        LocalService::ScriptedReply r;
        r.path = path;
        r.method = method;
        r.status = status;
        r.body = body;
        e.f.service.scriptReply(r);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        // The router must be reset, set up and given its first route before any case runs, because
        // takeDialog() reads the root navigator.
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();
        aliceRest = std::make_unique<ServiceClient>(e.f);
        QVERIFY(aliceRest->login(QStringLiteral("alice"), QStringLiteral("demo1234")).isValid());
    }

    // Runs after each test function and each data row. Taking the dialogs also closes them, so one
    // unexpected dialog fails its own case and does not spill into the next. Refused calls that
    // only return false are thereby checked to be silent.
    void cleanup()
    {
        // No dialog is left over from a case.
        QCOMPARE(takeDialog(), QString());
        // Failed actions must have ended the loading state too, not just successful ones.
        QVERIFY(!UI::instance()->loading());
    }

    void create_data()
    {
        QTest::addColumn<QVariantList>("contacts");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("dialog"); // empty: created
        // Counts the creator as well: two picked contacts plus alice make 3, and nobody picked
        // leaves 1. The failing rows carry 0, which create() never compares because it returns
        // earlier.
        QTest::addColumn<int>("members");
        QTest::newRow("two contacts") << QVariantList{contact(kBob), contact(kCarol)} << "Trip" << QString() << 3;
        QTest::newRow("nobody picked") << QVariantList{} << "Alone" << QString() << 1;
        QTest::newRow("an empty name goes to the service") << QVariantList{contact(kBob)} << ""
                                                           << "Please enter a group name" << 0;
        QTest::newRow("a stranger") << QVariantList{contact(QStringLiteral("5"))} << "Strangers"
                                    << "Only your contacts can be added to a group" << 0;
    }

    void create()
    {
        QFETCH(QVariantList, contacts);
        QFETCH(QString, title);
        QFETCH(QString, dialog);
        QFETCH(int, members);
        // Leaves only this row's requests in the log for the field count at the end.
        e.f.service.clearLogs();
        const int before = rows(QStringLiteral("SELECT id FROM chat_list")).size();
        const auto chat = dbtest::run(GroupAction::create(contacts, title));
        // Checked before the branch, so the expected dialog is closed on the failing rows too and
        // cleanup() finds none.
        QCOMPARE(takeDialog(), dialog);
        if (!dialog.isEmpty()) {
            QVERIFY(!chat);
            // A refused creation must not leave a conversation row behind.
            QCOMPARE(rows(QStringLiteral("SELECT id FROM chat_list")).size(), before);
            return;
        }
        QVERIFY(chat);
        const QString id = (*chat)->groupId;
        QVERIFY(!id.isEmpty());
        // A group's conversation key is its id followed by an underscore, so group 777 has the key
        // "777_".
        QCOMPARE((*chat)->uuid, id + QStringLiteral("_"));
        const auto row = chatRow(id + QStringLiteral("_"));
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("chat_type")).toString(), QStringLiteral("group"));
        QCOMPARE(row->value(QStringLiteral("title")).toString(), title);
        // A new group starts with reminders on and nicknames shown.
        QCOMPARE(row->value(QStringLiteral("remind")).toInt(), 1);
        QCOMPARE(row->value(QStringLiteral("show_nick")).toInt(), 1);
        QCOMPARE(serviceGroup(id).value(QStringLiteral("member_count")).toInt(), members);
        // An empty pick sends no "members" field at all.
        for (const QJsonValue &v : e.f.service.requestLog()) {
            const QJsonObject entry = v.toObject();
            if (!entry.value(QStringLiteral("path")).toString().endsWith(QLatin1String("create_group")))
                continue;
            // Each contact is sent as its own field with the same name, so the fields are counted
            // by name: two contacts give 2 and an empty pick gives 0.
            int memberFields = 0;
            for (const QJsonValue &field : entry.value(QStringLiteral("fields")).toArray())
                memberFields += field.toObject().value(QStringLiteral("name")).toString() == QLatin1String("members");
            QCOMPARE(memberFields, contacts.size());
        }
    }

    // A reply without a record is a failure; a row already there is kept, not doubled.
    void createEdges()
    {
        // The status is 200 and the body says success, but the data is a text, so the action has
        // to look at the data itself before reporting a group.
        script(QStringLiteral("POST"), kChat + QStringLiteral("create_group"), 200,
               {{"status", "success"}, {"message", ""}, {"data", "not a record"}});
        QVERIFY(!dbtest::run(GroupAction::create({contact(kBob)}, QStringLiteral("x"))));
        QCOMPARE(takeDialog(), QStringLiteral("Failed to create group chat"));

        // Planted under the key that the next scripted reply leads to: id 777 gives "777_".
        rows(
            QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, chat_type) "
                           "VALUES ('777_', '', '777', 'Old', '', 'group')"));
        script(QStringLiteral("POST"), kChat + QStringLiteral("create_group"), 200,
               {{"status", "success"},
                {"message", ""},
                {"data", QJsonObject{{"id", "777"}, {"title", "New"}, {"logo", ""}}}});
        const auto chat = dbtest::run(GroupAction::create({}, QStringLiteral("New")));
        QVERIFY(chat);
        // The returned chat follows the reply and is titled "New", while the stored row checked
        // below keeps "Old".
        QCOMPARE((*chat)->title, QStringLiteral("New"));
        // The scripted reply has no such flag, so this value comes from the creation path itself.
        QVERIFY((*chat)->showNick);
        QCOMPARE(chat->toMap().value(QStringLiteral("show_nick")), QVariant(true));
        QCOMPARE(rows(QStringLiteral("SELECT id FROM chat_list WHERE uuid='777_'")).size(), 1);
        QCOMPARE(chatRow(QStringLiteral("777_"))->value(QStringLiteral("title")).toString(), QStringLiteral("Old"));
    }

    // The record reaches the conversation row; the switches reach the service and, for the
    // user's own ones, the row; a refusal reports false and changes no row.
    void settings()
    {
        const QString id = createdGroup({contact(kBob)}, QStringLiteral("Settings"));
        QVERIFY(!id.isEmpty());
        const QString key = id + QStringLiteral("_");
        auto record = dbtest::run(Groups::loadInfo(id));
        QVERIFY(record);
        QVERIFY(record->isCreator);
        QCOMPARE(record->remind, std::optional<bool>(true));

        // One switch to flip: its name in the record and on the service, the new value, and the
        // conversation column it should reach. A null column marks a switch of the group itself,
        // for which no row value is compared.
        struct Case
        {
            const char *key;
            bool value;
            const char *column;
            int stored;
        };
        const Case cases[] = {
            {"remind", false, "remind", 0}, // "Message immunity" on
            {"is_top", true, "is_top", 1},   {"show_nick", false, "show_nick", 0},
            {"stop_chat", true, nullptr, 0}, {"allow_invite", false, nullptr, 0},
        };
        for (const Case &c : cases) {
            const QString k = QString::fromLatin1(c.key);
            // The switch is changed in a copy of the record first, and setSwitch() then sends the
            // value found there. Reassigning the record carries earlier changes into the next
            // round.
            record = record->withSwitch(k, c.value);
            QVERIFY2(dbtest::run(Groups::setSwitch(*record, k)), c.key);
            QCOMPARE(serviceGroup(id).value(k).toBool(), c.value);
            if (c.column)
                QCOMPARE(chatRow(key)->value(QString::fromLatin1(c.column)).toInt(), c.stored);
        }
        // A refused switch: false, and the row keeps what it had.
        script(QStringLiteral("POST"), kChat + QStringLiteral("is_top"), 403, {{"status", "error"}, {"message", "no"}});
        // The loop left is_top at 1 in the row. Asking for false and being refused must leave that
        // 1 in place.
        record = record->withSwitch(QStringLiteral("is_top"), false);
        QVERIFY(!dbtest::run(Groups::setSwitch(*record, QStringLiteral("is_top"))));
        QCOMPARE(chatRow(key)->value(QStringLiteral("is_top")).toInt(), 1);

        // The group's name for everyone, then the user's own name for it: bob sees only the first.
        QVERIFY(dbtest::run(Groups::rename(id, QStringLiteral("Everyone's"), true)));
        QCOMPARE(chatRow(key)->value(QStringLiteral("title")).toString(), QStringLiteral("Everyone's"));
        // The last argument selects whose name changes: true renames the group for everyone, false
        // only for the signed-in user.
        QVERIFY(dbtest::run(Groups::rename(id, QStringLiteral("Mine"), false)));
        QCOMPARE(chatRow(key)->value(QStringLiteral("title")).toString(), QStringLiteral("Mine"));
        QCOMPARE(serviceGroup(id).value(QStringLiteral("title")).toString(), QStringLiteral("Mine"));
        // A second user is needed because serviceGroup() answers with alice's own title, which
        // hides the shared one.
        ServiceClient bob(e.f);
        QVERIFY(bob.login(QStringLiteral("bob"), QStringLiteral("demo1234")).isValid());
        QCOMPARE(
            bob.get(kChat + QStringLiteral("group/") + id).data().toObject().value(QStringLiteral("title")).toString(),
            QStringLiteral("Everyone's"));

        QVERIFY(dbtest::run(Groups::setNick(id, QStringLiteral("Captain"))));
        QCOMPARE(serviceGroup(id).value(QStringLiteral("nick")).toString(), QStringLiteral("Captain"));

        // Dissolving drops the conversation; the card then says so.
        QVERIFY(dbtest::run(Groups::leave(id, true)));
        QVERIFY(!chatRow(key));
        const auto card = dbtest::run(Groups::simpleInfo(id));
        QVERIFY(card);
        QCOMPARE(card->status, 1);
    }

    // Membership changes through GroupAction, each answered true only when the service agreed.
    void membership()
    {
        const QString id = createdGroup({contact(kBob)}, QStringLiteral("Members"));
        QVERIFY(!id.isEmpty());
        // The group starts with alice and bob, so inviting carol makes 3.
        QVERIFY(dbtest::run(GroupAction::invite(id, {contact(kCarol)})));
        QCOMPARE(serviceGroup(id).value(QStringLiteral("member_count")).toInt(), 3);
        int called = 0;
        const api::GroupMember bob{id, kBob};
        QVERIFY(dbtest::run(GroupAction::setAdmin(bob, [&called] { ++called; })));
        QCOMPARE(called, 1);
        // Searching for "Bob" narrows the page to one row, whose flag confirms the new admin from
        // the service's list and not just from the returned true.
        auto page = dbtest::run(Groups::members(id, 1, QStringLiteral("Bob")));
        QVERIFY(page);
        QCOMPARE(page->rows.size(), 1);
        QCOMPARE(page->rows.first().toMap().value(QStringLiteral("is_admin")), QVariant(true));
        QVERIFY(dbtest::run(GroupAction::cancelAdmin(bob)));
        // Done while carol is still a member; the next step removes her and brings the count from
        // 3 back to 2.
        QVERIFY(dbtest::run(GroupAction::setGroupMemberStopChat({id, true, kCarol})));
        QVERIFY(dbtest::run(GroupAction::remove({id, {kCarol}})));
        QCOMPARE(serviceGroup(id).value(QStringLiteral("member_count")).toInt(), 2);
        // The creator cannot be removed: false, the callback does not run.
        QVERIFY(!dbtest::run(
            GroupAction::remove({id, {kAlice}}, [&called] { ++called; })));
        // Still the 1 from setAdmin(), which shows that the refused removal did not run its
        // callback.
        QCOMPARE(called, 1);
        QCOMPARE(serviceGroup(id).value(QStringLiteral("member_count")).toInt(), 2);
    }

    // A picked picture becomes the logo on the service and in the conversation row; a
    // cancelled picker sends nothing.
    void logo()
    {
        const QString id = createdGroup({contact(kBob)}, QStringLiteral("Logo"));
        QVERIFY(!id.isEmpty());
        PickedFiles files;
        FileDialogs::set(&files);
        // Creating the group has already been logged, so the log is cleared to hold only what the
        // cancelled pick sends.
        e.f.service.clearLogs();
        QCOMPARE(dbtest::run(Groups::changeLogo(id)), QString());
        // Shows that the empty result came from a picker that was opened and cancelled, not from
        // one that was skipped.
        QCOMPARE(files.asked, 1);
        for (const QJsonValue &v : e.f.service.requestLog())
            QVERIFY(
                !v.toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("update_group_logo")));

        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("logo.png"));
        // A real picture file is written, because the picker hands over only a path and the upload
        // needs something to read there.
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(png));
        files.answer = {png};
        const QString address = dbtest::run(Groups::changeLogo(id));
        // The picker is a local object registered by pointer, so it is unregistered before it goes
        // out of scope.
        FileDialogs::set(nullptr);
        QVERIFY(address.startsWith(QLatin1String("https://")));
        // The returned address, the service's avatar and the conversation row must all agree.
        QCOMPARE(serviceGroup(id).value(QStringLiteral("avatar")).toString(), address);
        QCOMPARE(chatRow(id + QStringLiteral("_"))->value(QStringLiteral("avatar")).toString(), address);
    }

    // Clearing a group's records drops its messages, not another chat's, and keeps the row.
    void clearRecords()
    {
        rows(
            QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, chat_type) "
                           "VALUES ('555_', '', '555', 'Clear', '', 'group')"));
        // Two messages belong to group 555, one received and one sent, and the third belongs to a
        // chat with user 2. Clearing must take both of the group's, so 3 - 2 leaves 1.
        rows(QStringLiteral(
            "INSERT INTO message_list (uuid, group_id, user_id, content, msg_type, action, status) VALUES "
            "('c1', '555', '', 'one', 'text', 'receive', 3), ('c2', '555', '', 'two', 'text', 'send', 1), "
            "('c3', '', '2', 'other', 'text', 'receive', 3)"));
        dbtest::run(Groups::clearRecords(QStringLiteral("555")));
        QCOMPARE(rows(QStringLiteral("SELECT uuid FROM message_list WHERE uuid IN ('c1','c2','c3')")).size(), 1);
        QVERIFY(chatRow(QStringLiteral("555_")));
    }

    // Joining a group from its card: only a group the user is not in yet changes.
    void join()
    {
        ServiceClient bob(e.f);
        QVERIFY(bob.login(QStringLiteral("bob"), QStringLiteral("demo1234")).isValid());
        // Created through bob's own client so that alice is outside it: bob and carol make 2
        // members.
        const QString id = bob.post(kChat + QStringLiteral("create_group"), {{"title", "Bob's"}, {"members", kCarol}})
                               .data()
                               .toObject()
                               .value(QStringLiteral("id"))
                               .toString();
        QVERIFY(!id.isEmpty());
        // The refusal proves that alice is not a member yet. After joining, the same request
        // succeeds and counts 2 + 1 = 3.
        QCOMPARE(aliceRest->get(kChat + QStringLiteral("group/") + id).status, 403);
        QVERIFY(dbtest::run(GroupAction::join(id)));
        QCOMPARE(serviceGroup(id).value(QStringLiteral("member_count")).toInt(), 3);
        // An id with no group behind it must give false.
        QVERIFY(!dbtest::run(GroupAction::join(QStringLiteral("424242"))));
    }

    void memberPages_data()
    {
        QTest::addColumn<QJsonValue>("lastPage");
        QTest::addColumn<bool>("ok");
        QTest::newRow("an integer") << QJsonValue(3) << true;
        QTest::newRow("a fraction") << QJsonValue(2.5) << false;
        QTest::newRow("a text") << QJsonValue(QStringLiteral("3")) << false;
        // A null value here tells memberPages() to leave the field out, so this row tests an
        // absent key and not an explicit null.
        QTest::newRow("missing") << QJsonValue() << false;
    }

    void memberPages()
    {
        QFETCH(QJsonValue, lastPage);
        QFETCH(bool, ok);
        QJsonObject meta;
        if (!lastPage.isNull())
            meta.insert(QStringLiteral("last_page"), lastPage);
        // Everything but "last_page" is valid in each row, so that field alone decides the
        // outcome. 2.5 must not be rounded and the text "3" must not be converted; either one
        // fails the whole page.
        script(QStringLiteral("GET"), kChat + QStringLiteral("group_members"), 200,
               {{"status", "success"},
                {"message", ""},
                {"data", QJsonArray{QJsonObject{{"user_id", "2"}}}},
                {"meta", meta}});
        const auto page = dbtest::run(Groups::members(kGroup, 1, QString()));
        QCOMPARE(bool(page), ok);
        if (ok)
            QCOMPARE(page->lastPage, 3);
    }

    void pageAfterRemoval_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("after");
        // The rows pin the boundary: removing 1 or 40 from page 3 steps back one page to 2, while
        // 41 steps back two, 3 - 2 = 1. The result does not fall below page 1, and removing
        // nothing keeps the page.
        QTest::newRow("41 on page 3") << 3 << 41 << 1;
        QTest::newRow("1 on page 3") << 3 << 1 << 2;
        QTest::newRow("40 on page 3") << 3 << 40 << 2;
        QTest::newRow("1 on page 1") << 1 << 1 << 1;
        QTest::newRow("none") << 4 << 0 << 4;
    }

    void pageAfterRemoval()
    {
        QFETCH(int, page);
        QFETCH(int, removed);
        QFETCH(int, after);
        QCOMPARE(Groups::pageAfterRemoval(page, removed), after);
    }

    // The settings record reads only JSON flags, keeps an unknown reminder apart from a
    // false one, and a route gives it texts only.
    void settingsRecord()
    {
        // Deliberately mixes types. The number 12.0 becomes the id "12" without decimals, the text
        // "1" and the number 1 do not count as true, and 2.5 is no member count.
        const GroupSettings s = GroupSettings::fromJson({{"group_id", 12.0},
                                                         {"title", "Club"},
                                                         {"is_creator", true},
                                                         {"is_admin", "1"},
                                                         {"is_top", 1},
                                                         {"member_count", 3.0},
                                                         {"max_member_count", 2.5}});
        QCOMPARE(s.groupId, QStringLiteral("12"));
        QVERIFY(s.isCreator);
        QVERIFY(!s.isAdmin);
        QVERIFY(!s.isTop);
        QCOMPARE(s.memberCount, std::optional<int>(3));
        QCOMPARE(s.maxMemberCount, std::nullopt);
        QCOMPARE(s.remind, std::nullopt);
        // Asked as a switch, an unknown reminder shows as false, though the field itself stays
        // unset. A name that is not a switch, such as "is_creator", gives no value at all.
        QCOMPARE(s.switchValue(QStringLiteral("remind")), std::optional<bool>(false));
        QCOMPARE(s.switchValue(QStringLiteral("is_creator")), std::nullopt);
        // The facts keep "unknown" as unknown, so a missing field does not pass for a reminder
        // that was turned off.
        QCOMPARE(s.toFacts().remind, std::nullopt);
        QCOMPARE(s.toFacts().memberCount, std::optional<int>(3));
        QCOMPARE(s.toFacts().key(), QStringLiteral("12_"));
        QCOMPARE(s.chat()->uuid, QStringLiteral("12_"));

        // Once set explicitly, false is a known value and does reach the facts.
        const GroupSettings muted = s.withSwitch(QStringLiteral("remind"), false);
        QCOMPARE(muted.remind, std::optional<bool>(false));
        QCOMPARE(muted.toFacts().remind, std::optional<bool>(false));
        // A key that is not a switch returns the record unchanged, so creator rights cannot be
        // altered this way.
        QCOMPARE(s.withSwitch(QStringLiteral("is_creator"), false), s);
        QVERIFY(s.withSwitch(QStringLiteral("need_validate"), true).needValidate);

        const GroupSettings routed = GroupSettings::fromParams(
            {{"group_id", QStringList{"9", "10"}}, {"title", QVariantList{"Trip"}}, {"is_top", true}});
        // A list gives its first text, so "9" is taken and "10" ignored. The boolean for is_top is
        // not a text and is dropped, leaving the default false.
        QCOMPARE(routed.groupId, QStringLiteral("9"));
        QCOMPARE(routed.title, QStringLiteral("Trip"));
        QVERIFY(!routed.isTop);

        // The creation reply's picture is its "logo"; a card without a status reads unknown.
        const QVariantMap created{{"id", "5"}, {"avatar", "a.png"}, {"logo", "logo.png"}};
        QCOMPARE(GroupCard::fromCreated(created).avatar, QStringLiteral("logo.png"));
        QCOMPARE(GroupCard::fromJson(created).avatar, QStringLiteral("a.png"));
        // -1 stands apart from the real values: 0 is used for an open group below, and 1 is what
        // settings() reads after dissolving.
        QCOMPARE(GroupCard::fromJson(created).status, -1);
        QVERIFY(!GroupCard().isLoaded());
    }

    void mergeAndJoin()
    {
        auto m = [](const char *id) {
            return QVariant(QVariantMap{{QStringLiteral("user_id"), QString::fromLatin1(id)}});
        };
        // Starting from 1 and 2, the page's 2 is skipped, 3 is added once, its repeat and the 1
        // are skipped, and 4 is added. Existing rows keep their place and new ones follow in page
        // order.
        const QVariantList merged = Groups::mergeRows({m("1"), m("2")}, {m("2"), m("3"), m("3"), m("1"), m("4")});
        QStringList ids;
        for (const QVariant &v : merged)
            ids << v.toMap().value(QStringLiteral("user_id")).toString();
        QCOMPARE(ids, (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(Groups::mergeRows({}, {m("5"), m("5")}).size(), 2); // an empty list takes the page as it is

        // The card's "id" names the group, never a user: the chat has the group's key.
        const QVariantMap chat = GroupCard::fromJson({{"id", "77"}, {"title", "Club"}, {"status", 0}}).chat().toMap();
        QCOMPARE(chat.value(QStringLiteral("uuid")).toString(), QStringLiteral("77_"));
        // The key worked out from the chat's fields must equal the stored uuid, or the same group
        // would be looked up under two keys.
        QCOMPARE(ChatKey::of(chat), QStringLiteral("77_"));
        QCOMPARE(chat.value(QStringLiteral("group_id")).toString(), QStringLiteral("77"));
        QVERIFY(ChatKey::isGroup(chat));
    }
};

// Supplies main() and runs the slots. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestGroups)
#include "tst_groups.moc"
