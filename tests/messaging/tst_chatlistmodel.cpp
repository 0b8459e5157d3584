// The conversation list model follows each publication row by row.

#include "messaging/ChatListModel.h"
#include "core/Clock.h"
#include "core/Localization.h"
#include "messaging/model/MessageEnums.h"
#include "ViewSupport.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Publishes lists of conversations to a ChatListModel and checks both the rows it ends with and
// the signals that led there. Small builders turn short keys into conversations, and a group of
// signal spies records what the model announces. The tests that count signals load a starting list
// first, attach the spies, then publish or edit again, so the first inserts stay out of the
// counts. The tests with a model of their own share nothing between them, while the last one fills
// the shared instance that QML binds to. That test must call the function declared here before its
// QML text imports the module.
void qml_register_types_Kavrel_Messaging();

namespace {

// The title is the key in upper case, so "c" gives the title "C". Two conversations with the same
// key therefore never differ in title, only in content and count.
Conversation chat(const QString &uuid, const QString &content = QString(), int count = 0)
{
    return Conversation::fromRow({{"uuid", uuid}, {"title", uuid.toUpper()}, {"content", content}, {"count", count}});
}

QList<Conversation> conversations(const QList<QVariantMap> &rows)
{
    QList<Conversation> out;
    for (const QVariantMap &row : rows)
        out.append(Conversation::fromRow(row));
    return out;
}

// What QML hands a conversation to: an invokable taking the record by value.
class ConversationTaker : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QString keyOf(const Conversation &c) const { return c->uuid + QLatin1Char('/') + c->title; }
};

// Reads each key through data() and UuidRole, from the top row down, so the tests compare what a
// view would be given and not the model's internal list.
QStringList keys(const ChatListModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.index(i).data(ChatListModel::UuidRole).toString());
    return out;
}

// Leaves content empty and count at 0, so two calls with the same keys build equal records.
// Repeated keys are kept, which the duplicate case below depends on.
QList<Conversation> chats(const QStringList &uuids)
{
    QList<Conversation> out;
    for (const QString &uuid : uuids)
        out.append(chat(uuid));
    return out;
}

// Every structural signal the model emitted, so a test can say exactly what changed.
struct Changes
{
    // A spy counts from the moment it is connected. Build this after the starting setRows, or the
    // first inserts are counted with the change under test.
    explicit Changes(ChatListModel *m)
        : inserted(m, &QAbstractItemModel::rowsInserted), removed(m, &QAbstractItemModel::rowsRemoved),
          moved(m, &QAbstractItemModel::rowsMoved), changed(m, &QAbstractItemModel::dataChanged),
          reset(m, &QAbstractItemModel::modelReset), layout(m, &QAbstractItemModel::layoutChanged)
    {
    }
    // Each spy holds one entry per emission, not per row: two neighbouring rows removed together
    // count as 1.
    QSignalSpy inserted, removed, moved, changed, reset, layout;
};

} // namespace

class TestChatListModel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, and again before each data row of the
    // table-driven ones.
    void init() { viewtest::failOnViewWarnings(); }
    void newMessageMovesOneRow()
    {
        ChatListModel model(nullptr);
        // The tester listens to the model and checks its consistency on each signal. In QtTest
        // mode a broken model rule becomes a failure of this test instead of a log line.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(chats({"a", "b", "c", "d"}));
        QCOMPARE(keys(model), QStringList({"a", "b", "c", "d"}));

        Changes changes(&model);
        // "c" goes from row 2 to row 0 while a, b and d keep their order among themselves, so one
        // move is enough. The record put in its place also differs in content and count, which
        // adds one dataChanged.
        QList<Conversation> next = chats({"c", "a", "b", "d"});
        next[0] = chat("c", "new message", 1);
        model.setRows(next);
        QCOMPARE(keys(model), QStringList({"c", "a", "b", "d"}));
        QCOMPARE(changes.moved.size(), 1);
        QCOMPARE(changes.changed.size(), 1);
        QCOMPARE(changes.inserted.size(), 0);
        QCOMPARE(changes.removed.size(), 0);
        QCOMPARE(changes.reset.size(), 0);
        QCOMPARE(changes.layout.size(), 0);
        const auto changedAt = changes.changed.first().at(0).value<QModelIndex>();
        // The change must name the row's new place. Reported before the move, it would point at
        // row 2.
        QCOMPARE(changedAt.row(), 0);
        // The third argument lists the changed roles. An empty list would mean every role to a
        // view, so the checks below also demand that the model names them.
        const auto roles = changes.changed.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(ChatListModel::ContentRole));
        QVERIFY(roles.contains(ChatListModel::CountRole));
        QVERIFY(!roles.contains(ChatListModel::TitleRole));
        QCOMPARE(model.index(0).data(ChatListModel::ContentRole).toString(), QStringLiteral("new message"));
        QCOMPARE(model.get(0)->count, 1);
    }

    void unchangedPublicationEmitsNothing()
    {
        ChatListModel model(nullptr);
        model.setRows(chats({"a", "b"}));
        Changes changes(&model);
        // The records are built anew by this second call, so the model has to find them equal by
        // value to stay silent.
        model.setRows(chats({"a", "b"}));
        QCOMPARE(changes.moved.size() + changes.changed.size() + changes.inserted.size() + changes.removed.size()
                     + changes.reset.size(),
                 0);
    }

    void insertsAndRemovals_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // These two columns count signals, not rows. Arriving rows are announced one by one, while
        // neighbours that leave go in one signal.
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::newRow("new chat on top") << QStringList{"a", "b"} << QStringList{"n", "a", "b"} << 1 << 0;
        QTest::newRow("chat deleted") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << 0 << 1;
        // b and c sit next to each other and leave in a single rowsRemoved, hence 1 and not 2.
        QTest::newRow("run of chats deleted") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "d"} << 0 << 1;
        QTest::newRow("first list") << QStringList{} << QStringList{"a", "b"} << 2 << 0;
        // An empty publication is still a removal of rows 0 to 1, not a model reset.
        QTest::newRow("logout empties") << QStringList{"a", "b"} << QStringList{} << 0 << 1;
        // The first "a" holds its place and the second is dropped, so only "b" is inserted and the
        // list ends as a, b.
        QTest::newRow("duplicate key kept once") << QStringList{"a"} << QStringList{"a", "b", "a"} << 1 << 0;
    }
    void insertsAndRemovals()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        ChatListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(chats(before));
        QSignalSpy countChanged(&model, &ChatListModel::countChanged);
        Changes changes(&model);
        model.setRows(chats(after));
        // Keeps the first of each key, turning a, b, a into a, b. From here on this is the list
        // the model should hold, and the size checks below use it.
        after.removeDuplicates();
        QCOMPARE(keys(model), after);
        QCOMPARE(changes.inserted.size(), inserted);
        QCOMPARE(changes.removed.size(), removed);
        QCOMPARE(changes.reset.size(), 0);
        QCOMPARE(model.count(), after.size());
        // The count is announced once per publication, however many rows came. "first list" goes
        // from 0 to 2 with two inserts but one countChanged.
        QCOMPARE(countChanged.size(), before.size() == after.size() ? 0 : 1);
    }

    // One conversation's new row put before another: the list ends in that order with one
    // move (or insert) and at most one change, under the tester.
    void putChat_data()
    {
        QTest::addColumn<QString>("key");
        // The key of the row that the conversation should end up in front of; an empty text sends
        // it to the end.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("inserted");
        QTest::newRow("up to the top") << "c"
                                       << "a" << QStringList{"c", "a", "b", "d"} << 1 << 0;
        // "c" is at row 2, but taking "a" out from above shifts it up, so "a" lands at row 1.
        // Using the old index 2 as the final row would put it behind "c".
        QTest::newRow("down one") << "a"
                                  << "c" << QStringList{"b", "a", "c", "d"} << 1 << 0;
        QTest::newRow("down to the end") << "b"
                                         << "" << QStringList{"a", "c", "d", "b"} << 1 << 0;
        QTest::newRow("stays before its next") << "b"
                                               << "c" << QStringList{"a", "b", "c", "d"} << 0 << 0;
        // The row is asked to go before itself. It is already last, so the order stays and only
        // its content changes.
        QTest::newRow("before itself stays last") << "d"
                                                  << "d" << QStringList{"a", "b", "c", "d"} << 0 << 0;
        QTest::newRow("new in the middle") << "n"
                                           << "c" << QStringList{"a", "b", "n", "c", "d"} << 0 << 1;
        // No row has the key "x", so the new conversation is treated as if no target had been
        // given and becomes row 4.
        QTest::newRow("new before an unknown row goes last") << "n"
                                                             << "x" << QStringList{"a", "b", "c", "d", "n"} << 0 << 1;
    }
    void putChat()
    {
        QFETCH(QString, key);
        QFETCH(QString, before);
        QFETCH(QStringList, after);
        QFETCH(int, moved);
        QFETCH(int, inserted);
        ChatListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(chats({"a", "b", "c", "d"}));
        Changes changes(&model);
        // The text and the count of 2 both differ from the starting rows, so a conversation
        // already in the list has something to announce even when it does not move.
        model.putChat(chat(key, QStringLiteral("new text"), 2), before);
        QCOMPARE(keys(model), after);
        QCOMPARE(changes.moved.size(), moved);
        QCOMPARE(changes.inserted.size(), inserted);
        QCOMPARE(changes.removed.size(), 0);
        // An inserted row arrives with its values, so it needs no dataChanged; an existing one
        // gets exactly one.
        QCOMPARE(changes.changed.size(), inserted ? 0 : 1);
        const int at = int(after.indexOf(key));
        QCOMPARE(model.index(at).data(ChatListModel::ContentRole).toString(), QStringLiteral("new text"));
        QCOMPARE(model.index(at).data(ChatListModel::BadgeTextRole).toString(), QStringLiteral("2"));
        // The same row again changes nothing.
        model.putChat(chat(key, QStringLiteral("new text"), 2), before);
        // The record now equals the stored one, so the total stays at 1 for an existing row and at
        // 0 for an inserted one.
        QCOMPARE(changes.changed.size(), inserted ? 0 : 1);
    }

    // Any publication, however shuffled, ends with exactly its rows, under the tester.
    void randomPublications()
    {
        ChatListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The fixed seed gives the same publications on every run, so a failing round can be
        // repeated.
        QRandomGenerator random(20240611);
        QStringList pool;
        for (int i = 0; i < 30; ++i)
            pool.append(QStringLiteral("_%1").arg(i));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        for (int round = 0; round < 200; ++round) {
            QStringList next;
            for (const QString &key : std::as_const(pool)) {
                // bounded(4) gives 0 to 3, so a key stays out about one time in four. Successive
                // rounds therefore mix rows that leave, come back and stay.
                if (random.bounded(4) != 0)
                    next.append(key);
            }
            // Shuffles from the end: each place swaps with itself or an earlier one. The signed
            // index matters for an empty list, where size() - 1 is -1 and the loop does not run.
            for (qsizetype i = next.size() - 1; i > 0; --i)
                next.swapItemsAt(i, random.bounded(int(i + 1)));
            QList<Conversation> rows;
            // Counts of 0 to 2 make many of the rows that stay change their value as well as their
            // place.
            for (const QString &key : std::as_const(next))
                rows.append(chat(key, QString(), random.bounded(3)));
            model.setRows(rows);
            // Compares whole records in order, so a stale count fails just as a wrong position
            // does. Each round starts from the list the previous one left.
            QCOMPARE(model.rows(), rows);
        }
        QCOMPARE(reset.size(), 0);
    }

    void rolesReachQml()
    {
        ChatListModel model(nullptr);
        model.setRows({chat("_1", "hi", 2)});
        const auto names = model.roleNames();
        for (const char *role : {"uuid", "title", "content", "count", "is_top", "remind", "status", "chat"})
            QVERIFY2(names.values().contains(role), role);
        // The row itself, not a copy of its values.
        QVERIFY(model.index(0).data(ChatListModel::ChatRole).value<Conversation>().isSharedWith(model.rows().first()));
        QCOMPARE(model.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("_1"));
        // Only row 0 exists. An index past the end gives a default Conversation, so callers need
        // no range check of their own.
        QCOMPARE(model.get(5), Conversation());
    }

    // QML reads a row's conversation under the stored names, and hands it to the router
    // as the map it always had.
    void conversationReadsInQml()
    {
        // The switches are given as 1 and 0, as stored; the expected text below shows that QML
        // reads them as true and false.
        const Conversation c = Conversation::fromRow({{"uuid", "7_"},     {"user_id", ""},   {"group_id", "7"},
                                                      {"title", "Team"},  {"avatar", "t.png"}, {"count", 4},
                                                      {"is_top", 1},      {"remind", 0},     {"show_nick", 1},
                                                      {"chat_type", "group"}});
        QQmlEngine engine;
        // The outer parentheses make this an expression, so evaluate() returns the function
        // itself. Joining the fields lets one comparison cover them all; the empty user_id shows
        // up as the gap in "7||Team".
        QJSValue view = engine.evaluate(QStringLiteral(
            "(function (c) { return [c.uuid, c.group_id, c.user_id, c.title, c.avatar, c.count, c.is_top, c.remind,"
            " c.show_nick, c.chat_type, c.isGroup, c.toMap().title, c.toMap().is_top].join('|') })"));
        QVERIFY(view.isCallable());
        const QJSValue read = view.call({engine.toScriptValue(c)});
        // A script error comes back as the return value and is not thrown in C++, so it is checked
        // before the text is compared.
        QVERIFY2(!read.isError(), qPrintable(read.toString()));
        QCOMPARE(read.toString(), QStringLiteral("7_|7||Team|t.png|4|true|false|true|group|true|Team|true"));

        // And hands it back to C++ as it came, also after a round through a property.
        ConversationTaker taker;
        engine.globalObject().setProperty(QStringLiteral("taker"), engine.newQObject(&taker));
        // The engine would otherwise own an object without a parent and could delete it when
        // collecting garbage, but this one lives on the stack.
        QJSEngine::setObjectOwnership(&taker, QJSEngine::CppOwnership);
        QJSValue back = engine.evaluate(QStringLiteral("(function (c) { const o = { chat: c }; return taker.keyOf(o.chat) })"));
        const QJSValue key = back.call({engine.toScriptValue(c)});
        QVERIFY2(!key.isError(), qPrintable(key.toString()));
        QCOMPARE(key.toString(), QStringLiteral("7_/Team"));
    }

    // The marks a row shows, from the row alone: dot or count ("99+" from 100), the muted
    // bell, the sending ring or the error mark before the preview, and the preview itself.
    void rowMarks_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("unreadMark");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("statusMark");
        QTest::addColumn<QString>("preview");
        // The starting row is a text message received from "2", already read, with reminders on
        // and no count. Each case below names only what differs.
        const QVariantMap base{{"uuid", "_2"},    {"remind", true},      {"msg_type", "text"},
                               {"content", "hi"}, {"send_user_id", "2"}, {"status", int(MessageStatus::read)}};
        // insert() replaces a key that is already there, so the extra values win over the base,
        // which itself stays unchanged for the next case.
        auto with = [&base](QVariantMap extra) {
            QVariantMap r = base;
            for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                r.insert(it.key(), it.value());
            return r;
        };
        QTest::newRow("nothing unread") << with({{"count", 0}}) << ""
                                        << "" << false << ""
                                        << "hi";
        QTest::newRow("count") << with({{"count", 7}}) << "count"
                               << "7" << false << ""
                               << "hi";
        QTest::newRow("99") << with({{"count", 99}}) << "count"
                            << "99" << false << ""
                            << "hi";
        QTest::newRow("100 reads 99+") << with({{"count", 100}}) << "count"
                                       << "99+" << false << ""
                                       << "hi";
        // The flag decides the mark, but the badge text still follows the count and reads "5".
        QTest::newRow("marked unread: a dot whatever the count") << with({{"count", 5}, {"unread", true}}) << "dot"
                                                                 << "5" << false << ""
                                                                 << "hi";
        QTest::newRow("muted") << with({{"count", 3}, {"remind", false}}) << "count"
                               << "3" << true << ""
                               << "hi";
        // An empty send_user_id makes the message one's own, and only then does its status give a
        // mark.
        QTest::newRow("own, sending") << with({{"send_user_id", ""}, {"status", int(MessageStatus::sending)}}) << ""
                                      << "" << false << "sending"
                                      << "hi";
        QTest::newRow("own, failed") << with({{"send_user_id", ""}, {"status", int(MessageStatus::error)}}) << ""
                                     << "" << false << "error"
                                     << "hi";
        QTest::newRow("received, sending status: no ring") << with({{"status", int(MessageStatus::sending)}}) << ""
                                                           << "" << false << ""
                                                           << "hi";
        // This row is one's own and still sending, so the type alone holds the ring back. The
        // preview is a fixed label and not the content "hi".
        QTest::newRow("tip: no ring") << with(
            {{"send_user_id", ""}, {"msg_type", "tip"}, {"status", int(MessageStatus::sending)}})
                                      << ""
                                      << "" << false << ""
                                      << "[Tip message]";
        // "x" does not parse, so no name is found and the label stands alone, with its trailing
        // space. The next case puts the name right after that space.
        QTest::newRow("file preview, content not JSON") << with({{"msg_type", "file"}, {"content", "x"}}) << ""
                                                        << "" << false << ""
                                                        << "[File] ";
        QTest::newRow("file preview with a name")
            << with({{"msg_type", "file"}, {"content", R"({"name":"a.pdf"})"}}) << ""
            << "" << false << ""
            << "[File] a.pdf";
    }

    void rowMarks()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, unreadMark);
        QFETCH(QString, badge);
        QFETCH(bool, muted);
        QFETCH(QString, statusMark);
        QFETCH(QString, preview);
        ChatListModel model(nullptr);
        model.setRows({Conversation::fromRow(row)});
        const QModelIndex i = model.index(0);
        QCOMPARE(i.data(ChatListModel::UnreadMarkRole).toString(), unreadMark);
        // Without a mark the badge text is not compared, so the empty badge in those table rows
        // makes no demand on the model.
        if (!unreadMark.isEmpty())
            QCOMPARE(i.data(ChatListModel::BadgeTextRole).toString(), badge);
        QCOMPARE(i.data(ChatListModel::MutedRole).toBool(), muted);
        QCOMPARE(i.data(ChatListModel::StatusMarkRole).toString(), statusMark);
        QCOMPARE(i.data(ChatListModel::PreviewRole).toString(), preview);
    }

    // The list menu edits one row in place (clear, delete); a minute later the time texts
    // are renewed, and only rows whose text changed notify.
    void inPlaceEditsAndTimeTexts()
    {
        FakeClock clock(QDateTime(QDate(2024, 6, 15), QTime(12, 0)));
        // Set before the model makes its time texts, so that noon on 15 June counts as now: the
        // first row is 30 seconds old and the second is from yesterday.
        Clock::setInstance(&clock);
        ChatListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(conversations(
            {{{"uuid", "_1"}, {"content", "a"}, {"count", 2}, {"time", "2024-06-15 11:59:30"}},
             {{"uuid", "_2"}, {"content", "b"}, {"time", "2024-06-14 09:00:00"}},
             {{"uuid", "_3"}, {"status", int(MessageStatus::sending)}, {"time", "2024-06-15 12:00:00"}}}));
        QCOMPARE(model.index(0).data(ChatListModel::TimeTextRole).toString(), QStringLiteral("Just"));
        // The status wins over the time: a message being sent reads "Sending" although it has a
        // time of its own.
        QCOMPARE(model.index(2).data(ChatListModel::TimeTextRole).toString(), QStringLiteral("Sending"));

        Changes c(&model);
        // The inner c is the record being edited and hides the spies of the same name. Three
        // fields are written, yet the row is to announce a single change.
        QVERIFY(model.updateChat("_1", [](Conversation &c) {
            c->content.clear();
            c->count = 0;
            c->uuid = QStringLiteral("_moved"); // the key stays
        }));
        QCOMPARE(model.indexOf("_1"), 0);
        QCOMPARE(c.changed.size(), 1);
        QCOMPARE(model.index(0).data(ChatListModel::UnreadMarkRole).toString(), QString());
        QCOMPARE(model.index(0).data(ChatListModel::ContentRole).toString(), QString());
        // An unknown key gives false and adds no row.
        QVERIFY(!model.updateChat("_9", [](Conversation &c) { c->count = 1; }));

        // The first row is now three and a half minutes old, which is rounded down to "3 minutes
        // ago".
        clock.advance(3 * 60 * 1000);
        c.changed.clear();
        model.refreshTimeTexts();
        QCOMPARE(c.changed.size(), 1); // only "Just" moved on; yesterday and "Sending" stay
        QCOMPARE(model.index(0).data(ChatListModel::TimeTextRole).toString(), QStringLiteral("3 minutes ago"));

        // A language change renews the words of every row.
        c.changed.clear();
        I18n::instance()->setRequestedLocale(QStringLiteral("zh_CN"));
        // Only a minimum is asked for, since the rows may be announced together or one by one.
        QVERIFY(c.changed.size() >= 1);
        // The expected word comes from lg() while the new locale is still set, so it must be
        // compared before the next line switches back for later tests.
        QCOMPARE(model.index(2).data(ChatListModel::TimeTextRole).toString(), lg(QStringLiteral("Sending")));
        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));

        QVERIFY(model.removeChat("_2"));
        QCOMPARE(keys(model), (QStringList{"_1", "_3"}));
        QCOMPARE(c.reset.size(), 0);
        // The fake clock is a local variable, so the shared pointer to it is cleared before it
        // goes out of scope.
        Clock::setInstance(nullptr);
    }

    // The screens bind to QML's ChatListModel: it must be the list the engine fills, not a
    // second, empty one made by QML.
    void qmlSeesTheSharedInstance()
    {
        qml_register_types_Kavrel_Messaging();
        // Filled before any QML exists, so a binding to another instance would start at 0 instead
        // of 2.
        ChatListModel::instance()->setRows({chat("_9"), chat("7_")});
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Kavrel.Messaging
            QtObject {
                property QtObject list: ChatListModel
                property int rows: ChatListModel.count
            }
        )",
                          QUrl(QStringLiteral("qrc:/tst_chatlistmodel.qml")));
        // create() returns null when the text does not compile or the import fails, and the next
        // line then prints the component's errors.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("list").value<QObject *>(), ChatListModel::instance());
        QCOMPARE(object->property("rows").toInt(), 2);
        ChatListModel::instance()->setRows({chat("_9")});
        // The binding follows countChanged directly during setRows, so no event loop has to run in
        // between.
        QCOMPARE(object->property("rows").toInt(), 1);
    }
};

// Needs only a core application, so the tests run without a display. The moc file is included
// because the Q_OBJECT classes are declared in this source file.
QTEST_GUILESS_MAIN(TestChatListModel)
#include "tst_chatlistmodel.moc"
