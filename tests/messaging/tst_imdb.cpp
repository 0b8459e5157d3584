// The per-user database: file naming, the handle's states, migrations, batches.

#include "DbTestUtil.h"
#include "messaging/db/ImDb.h"
#include "messaging/model/MessageModel_p.h"

#include <QFile>
#include <QtTest>

using namespace dbtest;

namespace {

// The lambda installed in initTestCase reads this whenever ImDb asks who is signed in, so a test
// picks its user by assigning it before ImDb::open(). Nothing resets it between tests; a test that
// forgets to assign it works on the file of the test before.
QVariant g_userId;
// Emptied by init() before a test and once more inside migration(), so that a comparison sees just
// the lines of the step under test.
QStringList g_log;
// Holds what qInstallMessageHandler returned, so that captureLog can pass messages on and the
// test's own output is not swallowed.
QtMessageHandler g_previousHandler = nullptr;

// Records the bare message text and then forwards the call with its type and context unchanged.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log.append(message);
    // Null until the assignment in initTestCase has been made, hence the check before the call.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Matches by substring, so unrelated log output does not disturb the tests that compare the whole
// list of upgrade lines.
QStringList upgradeLines()
{
    return g_log.filter(QStringLiteral("database upgrade:"));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and two places depend on it: the first
// test needs a process that has never opened a database, and the last one ends the database for
// the rest of the process. Tests in between leave their handle open; the next open() under another
// id switches files. New tests belong between these two and should use a user id of their own.
class TestImDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the recursive delete below: test mode points QStandardPaths at
        // separate test folders instead of the real user's data.
        QStandardPaths::setTestModeEnabled(true);
        QDir(appDataDir()).removeRecursively();
        // A callback rather than a fixed value: the id is looked up when it is needed, so changing
        // g_userId is enough to make the next open() act for another user.
        ImDb::setUserIdSource([] { return g_userId; });
        g_previousHandler = qInstallMessageHandler(captureLog);
    }
    void init() { g_log.clear(); }

    // Must run first: before any open there is no handle at all.
    void withoutHandleReadsAreEmptyAndWritesGiveNothing()
    {
        // No handle yet is a different state from a closed handle. Here reads come back empty and
        // writes come back without a value, with no exception; after a close the same calls fail,
        // see closedHandleFails.
        QVERIFY(!ImDb::isOpen());
        QVERIFY(run(ImDb::query(QStringLiteral("SELECT 1"))).isEmpty());
        // The negation tests for an empty optional, meaning that nothing was attempted. An update
        // that ran but matched no row gives an optional holding 0 instead, as valuesRoundTrip
        // shows.
        QVERIFY(!run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("x")}})));
        QVERIFY(!run(ImDb::update(QStringLiteral("chat_list"), {{QStringLiteral("title"), 1}}, QStringLiteral("1=1"))));
        QVERIFY(!run(ImDb::deleteWhere(QStringLiteral("chat_list"), QStringLiteral("1=1"))));
        QVERIFY(run(ImDb::insertRows(QStringLiteral("INSERT INTO chat_list (uuid) VALUES(?)"), {{1}})).isEmpty());
        QCOMPARE(run(MessageModel().count()), 0);
        QVERIFY(!run(MessageModel().getFirst(QStringLiteral("1=1"))));
    }

    // The accepted ids consist of ASCII letters, digits, underscore and hyphen. The id becomes
    // part of a path, so a name with separators or dots could otherwise leave the folder or change
    // the extension.
    void fileName_data()
    {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("text id") << QVariant(QStringLiteral("1001")) << "im_user_1001.db";
        QTest::newRow("integer id") << QVariant(42) << "im_user_42.db";
        // Numbers parsed from JSON are doubles. 42.0 has no fraction and must give the same file
        // as the integer 42, or one user would end up with two databases; 4.5 further down is
        // refused.
        QTest::newRow("JSON number") << QVariant(42.0) << "im_user_42.db";
        QTest::newRow("letters, _ and -") << QVariant(QStringLiteral("ab_C-9")) << "im_user_ab_C-9.db";
        // A missing id and an empty one are not refused: both fall back to the same fixed name.
        QTest::newRow("no id") << QVariant() << "im_user__test_.db";
        QTest::newRow("empty id") << QVariant(QString()) << "im_user__test_.db";
        QTest::newRow("parent folder") << QVariant(QStringLiteral("../../etc/x")) << QString();
        QTest::newRow("separator") << QVariant(QStringLiteral("a/b")) << QString();
        QTest::newRow("backslash") << QVariant(QStringLiteral("a\\b")) << QString();
        QTest::newRow("space") << QVariant(QStringLiteral("a b")) << QString();
        QTest::newRow("dot") << QVariant(QStringLiteral("a.b")) << QString();
        QTest::newRow("fraction") << QVariant(4.5) << QString();
        // A letter by Unicode's rules but outside ASCII, so a check built on QChar::isLetter alone
        // would let it through.
        QTest::newRow("non-ASCII") << QVariant(QStringLiteral("ä")) << QString();
    }
    void fileName()
    {
        QFETCH(QVariant, id);
        QFETCH(QString, name);
        // initDatabase() and open() take no id, so the source has to deliver the same one that
        // fileNameFor gets as an argument.
        g_userId = id;
        if (name.isEmpty()) {
            // The refusal shows in two ways: fileNameFor throws directly, while open() reports it
            // through its task, where errorOf picks it up.
            QVERIFY_THROWS_EXCEPTION(DbError, ImDb::fileNameFor(id));
            QVERIFY(!errorOf(ImDb::open()).isEmpty());
            // A refused id has no path, so the comparisons below do not apply.
            return;
        }
        QCOMPARE(ImDb::fileNameFor(id), name);
        QCOMPARE(run(ImDb::initDatabase()), QDir(appDataDir()).filePath(name));
    }

    void firstOpenCreatesTheSchema()
    {
        g_userId = QStringLiteral("1001");
        // The fileName test has already run initDatabase for this id, so a file may be there.
        // Without the removal this would test reopening, not creation.
        QFile::remove(userDbPath(QStringLiteral("1001")));
        run(ImDb::open());
        QCOMPARE(ImDb::openPath(), userDbPath(QStringLiteral("1001")));
        // A second, independent connection: it sees what has really been committed to the file,
        // not what ImDb believes about it.
        RawDb raw(userDbPath(QStringLiteral("1001")));
        // The same number ends the upgrade lines in migration_data and the check in migration(); a
        // new schema version means changing them together.
        QCOMPARE(raw.value("PRAGMA user_version"), QStringLiteral("10"));
        // The filter leaves out SQLite's internal tables. The names ending in _config, _data and
        // _idx are the shadow tables FTS5 creates for message_chars and message_search, so
        // altering the options of those two can change this list without a new CREATE TABLE.
        QCOMPARE(raw.rows(
                     "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
                 QStringList({QStringLiteral("chat_list"), QStringLiteral("chat_user"), QStringLiteral("contact"),
                              QStringLiteral("fail_message"), QStringLiteral("group_chat_user"),
                              QStringLiteral("message_chars"), QStringLiteral("message_chars_config"),
                              QStringLiteral("message_chars_data"), QStringLiteral("message_chars_idx"),
                              QStringLiteral("message_list"), QStringLiteral("message_search"),
                              QStringLiteral("message_search_config"), QStringLiteral("message_search_data"),
                              QStringLiteral("message_search_idx"), QStringLiteral("search_chat"),
                              QStringLiteral("search_pending"), QStringLiteral("search_state")}));
        // Creating a file from nothing does not count as an upgrade and logs no such line.
        QVERIFY(upgradeLines().isEmpty());
    }

    // Other local users read nothing: the folder is the owner's, and so are the file
    // and the write-ahead files SQLite makes beside it.
    void theFolderAndTheFilesAreTheOwnersAlone()
    {
        const QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner;
        const QFile::Permissions ownerFolder = ownerFile | QFile::ExeOwner;
        // Every group and other bit, so the comparisons below fail if a single one of them is set,
        // not just the read bits.
        const QFile::Permissions anyOther = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::WriteOther | QFile::ExeOther;
        g_userId = QStringLiteral("1003");
        const QString path = userDbPath(QStringLiteral("1003"));
        run(ImDb::open());
        // The write makes sure the write-ahead files are in use before their permissions are
        // looked at.
        QVERIFY(run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("private")}})));
        // The mask matters: on Unix Qt also reports the current user's rights as separate
        // ReadUser, WriteUser and ExeUser flags. Those are cut away, leaving owner, group and
        // other to compare.
        QCOMPARE(QFileInfo(appDataDir()).permissions() & (ownerFolder | anyOther), ownerFolder);
        for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QCOMPARE(QFileInfo(file).permissions() & (ownerFolder | anyOther), ownerFile);
        }
    }

    void migration_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("upgradeLine"); // empty: none expected
        // A user_version of 0 is also what SQLite reports for a file that never set one, so no
        // upgrade line is expected here, yet the result must still match the new schema.
        QTest::newRow("0") << "schema_v0.sql" << QString();
        QTest::newRow("2") << "schema_v2.sql"
                           << "database upgrade: 2 -> 10";
        QTest::newRow("5") << "schema_v5.sql"
                           << "database upgrade: 5 -> 10";
        QTest::newRow("7") << "schema_v7.sql"
                           << "database upgrade: 7 -> 10";
    }
    // Every older file, upgraded, has the schema of a new one.
    void migration()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, upgradeLine);
        // The reference schema is built in the same run instead of being written down here, so it
        // follows the code when a version is added.
        g_userId = QStringLiteral("fresh");
        QFile::remove(userDbPath(QStringLiteral("fresh")));
        run(ImDb::open());
        run(ImDb::close());
        const QStringList fresh = describeSchema(userDbPath(QStringLiteral("fresh")));
        // Guards the comparison below: two descriptions that are both empty would be equal as
        // well.
        QVERIFY(fresh.contains(QStringLiteral("user_version=10")));

        // Drops whatever the fresh file logged, so the last check sees the old file's lines alone.
        g_log.clear();
        g_userId = QStringLiteral("old");
        // The fixture has to be in place before open(), which would otherwise create a new file
        // and find nothing to upgrade.
        QVERIFY(buildFixture(fixture, userDbPath(QStringLiteral("old"))));
        run(ImDb::open());
        run(ImDb::close());
        QCOMPARE(describeSchema(userDbPath(QStringLiteral("old"))), fresh);
        // One line is expected for the whole jump, for example from 2 to 10, not one for each
        // version in between.
        QCOMPARE(upgradeLines(), upgradeLine.isEmpty() ? QStringList() : QStringList{upgradeLine});
    }

    // Runs two old versions because they differ in what must survive: chats, messages and contacts
    // are kept, while group_chat_user must be empty after both upgrades.
    void upgradeKeepsRowsButDropsFlaglessMembers()
    {
        g_userId = QStringLiteral("v2");
        QVERIFY(buildFixture(QStringLiteral("schema_v2.sql"), userDbPath(QStringLiteral("v2"))));
        run(ImDb::open());
        RawDb v2(userDbPath(QStringLiteral("v2")));
        // Both rows come out with the zero date and show_nick 0. The v5 row below keeps its date
        // of 2023 and its 1, so an upgrade may supply defaults but must not write them over stored
        // values.
        QCOMPARE(v2.rows("SELECT uuid, refreshed_at, show_nick FROM chat_list ORDER BY id"),
                 QStringList(
                     {QStringLiteral("_42|0000-00-00 00:00:00|0"), QStringLiteral("7_|0000-00-00 00:00:00|0")}));
        QCOMPARE(v2.value("SELECT COUNT(*) FROM message_list"), QStringLiteral("2"));
        QCOMPARE(v2.value("SELECT COUNT(*) FROM contact"), QStringLiteral("1"));
        QCOMPARE(v2.value("SELECT COUNT(*) FROM group_chat_user"), QStringLiteral("0"));

        g_userId = QStringLiteral("v5");
        QVERIFY(buildFixture(QStringLiteral("schema_v5.sql"), userDbPath(QStringLiteral("v5"))));
        run(ImDb::open());
        RawDb v5(userDbPath(QStringLiteral("v5")));
        QCOMPARE(v5.rows("SELECT uuid, refreshed_at, show_nick FROM chat_list"),
                 QStringList({QStringLiteral("7_|2023-05-02 10:00:00|1")}));
        QCOMPARE(v5.value("SELECT COUNT(*) FROM group_chat_user"), QStringLiteral("0"));
        QCOMPARE(v5.value("SELECT COUNT(*) FROM message_list"), QStringLiteral("1"));
    }

    // A newer build's file is used as it is: nothing added, version not lowered.
    void newerSchemaIsLeftAlone()
    {
        g_userId = QStringLiteral("v11");
        const QString path = userDbPath(QStringLiteral("v11"));
        QVERIFY(buildFixture(QStringLiteral("schema_v11.sql"), path));
        // Taken before ImDb touches the file, so the comparison at the end covers the opening as
        // well as the closing.
        const QStringList before = describeSchema(path);
        run(ImDb::open());
        // The table reaction is not part of the version 10 schema listed in
        // firstOpenCreatesTheSchema. Reading its row shows that the newer file is really open and
        // usable, not merely tolerated.
        QCOMPARE(run(ImDb::query(QStringLiteral("SELECT emoji FROM reaction"))).size(), 1);
        run(ImDb::close());
        QCOMPARE(describeSchema(path), before);
        QVERIFY(before.contains(QStringLiteral("user_version=11")));
        QVERIFY(upgradeLines().isEmpty());
    }

    // An upgrade that fails half way is rolled back whole and the open fails.
    void failedUpgradeLeavesTheFileUnchanged()
    {
        g_userId = QStringLiteral("broken");
        const QString path = userDbPath(QStringLiteral("broken"));
        QVERIFY(buildFixture(QStringLiteral("schema_v3_broken.sql"), path));
        // The description includes user_version, so the final comparison also catches a version
        // number raised by steps that were rolled back.
        const QStringList before = describeSchema(path);
        QVERIFY(!errorOf(ImDb::open()).isEmpty());
        // A failed open must not leave a usable handle behind, or later writes would go into a
        // file with an old schema.
        QVERIFY(!ImDb::isOpen());
        QCOMPARE(describeSchema(path), before);
    }

    void openTwiceOpensOnce()
    {
        g_userId = QStringLiteral("twice");
        run(ImDb::open());
        // A temporary table lives only as long as its connection.
        run(ImDb::query(QStringLiteral("CREATE TEMP TABLE probe (x)")));
        run(ImDb::open());
        // If the second open() had made a new connection, the temporary table would be gone and
        // this query would fail; a count of 0 means that the table still exists.
        QCOMPARE(run(ImDb::query(QStringLiteral("SELECT COUNT(*) AS n FROM probe"))).first().value("n").toInt(), 0);
    }

    // Opening for another user closes the first user's file: nothing can land there any more.
    void openForAnotherUserSwitchesFiles()
    {
        g_userId = QStringLiteral("alice");
        run(ImDb::open());
        run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("_1")}}));
        g_userId = QStringLiteral("bob");
        run(ImDb::open());
        QCOMPARE(ImDb::openPath(), userDbPath(QStringLiteral("bob")));
        run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("_2")}}));
        // Alice's file must hold her row alone: the second insert names no user, so it is the open
        // handle that decides where the row lands.
        QCOMPARE(RawDb(userDbPath(QStringLiteral("alice"))).rows("SELECT uuid FROM chat_list"),
                 QStringList{QStringLiteral("_1")});
        QCOMPARE(RawDb(userDbPath(QStringLiteral("bob"))).rows("SELECT uuid FROM chat_list"),
                 QStringList{QStringLiteral("_2")});

        // A user whose id is unfit for a file name gets no file, and the last one is closed.
        g_userId = QStringLiteral("../bob");
        // Bob's file is open at this point. The refused id must close it too, or the new user's
        // rows would land in Bob's database.
        QVERIFY(!errorOf(ImDb::open()).isEmpty());
        QVERIFY(!ImDb::isOpen());

        // The order of a login: close, then open as whoever is signed in now.
        run(ImDb::close());
        g_userId = QStringLiteral("alice");
        run(ImDb::open());
        QCOMPARE(ImDb::openPath(), userDbPath(QStringLiteral("alice")));
    }

    void closedHandleFails()
    {
        g_userId = QStringLiteral("closed");
        run(ImDb::open());
        run(ImDb::close());
        QVERIFY(!ImDb::isOpen());
        // Unlike the state before the first open, a closed handle answers with an error even for a
        // read, so a late caller cannot mistake it for an empty result.
        QVERIFY(!errorOf(ImDb::query(QStringLiteral("SELECT 1"))).isEmpty());
        QVERIFY(!errorOf(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), 1}})).isEmpty());
        QVERIFY(!errorOf(ImDb::insertRows(QStringLiteral("INSERT INTO chat_list (uuid) VALUES(?)"), {{1}})).isEmpty());
    }

    // The exit path closes without an event loop. Statements queued or running before it
    // finish on the worker (or fail as closed); the close never runs beside them.
    void closeNowWaitsForQueuedStatements()
    {
        g_userId = QStringLiteral("closenow");
        run(ImDb::open());
        // Counts up to the bound number without touching a table, which keeps the worker busy long
        // enough for later statements to be still queued when the close comes.
        const QString slow = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
            "SELECT COUNT(*) AS c FROM n");
        constexpr int queued = 8;
        // Both vectors get their full size up front because the tasks keep pointers to single
        // elements; growing them later would move the elements and leave the pointers dangling.
        std::vector<std::optional<DbTable>> values(queued);
        std::vector<std::exception_ptr> errors(queued);
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < queued; ++i)
            tasks.push_back(capture(ImDb::queryTable(slow, {200000}), &values[i], &errors[i]));
        // Called straight after queueing, with no return to the event loop in between, so the
        // close has to deal with the statements itself.
        ImDb::closeNow();
        QVERIFY(!ImDb::isOpen());
        for (auto &task : tasks)
            QCoro::waitFor(std::move(task));
        for (int i = 0; i < queued; ++i) {
            // Which statements finish and which fail as closed depends on timing, so either
            // outcome is accepted. Having neither would mean that a statement was lost.
            QVERIFY(values[i] || errors[i]);
            if (values[i])
                QCOMPARE(values[i]->rows.value(0).value(0).toInt(), 200000);
        }
        QVERIFY(!errorOf(ImDb::query(QStringLiteral("SELECT 1"))).isEmpty());
    }

    // The worker takes no turn from the UI thread as it wakes up: what the UI thread queues
    // while it runs goes into the worker's next turn (one commit for a burst).
    void workerYieldsOnWakeUp()
    {
        g_userId = QStringLiteral("yields");
        run(ImDb::open());
        // A statement that has completed proves that the worker thread is running, so its policy
        // can be looked up by name on the next line.
        run(ImDb::query(QStringLiteral("SELECT 1")));
        // SCHED_BATCH is the Linux policy under which a thread that wakes up does not preempt the
        // one running.
        QCOMPARE(threadPolicy(QStringLiteral("kavrel-db")), SCHED_BATCH);
    }

    // The retry timer's scan reads a small partial index, not the message table.
    void scansUseTheirIndexes_data()
    {
        // SQLite uses a partial index just when the WHERE clause implies the index's own
        // condition, so the text in these rows has to stay in step with the engine's query.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("index");
        QTest::newRow("unsent own messages")
            << "status=0 AND action='send' AND created_at<?" << QVariantList{QStringLiteral("2024-05-01 12:00:00")}
            << "message_list_unsent";
    }
    void scansUseTheirIndexes()
    {
        QFETCH(QString, where);
        QFETCH(QVariantList, args);
        QFETCH(QString, index);
        g_userId = QStringLiteral("plans");
        run(ImDb::open());
        // EXPLAIN QUERY PLAN returns the planner's choice as rows without running the query, so an
        // empty message table is enough.
        const DbRows plan = run(
            ImDb::query(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM message_list WHERE ") + where, args));
        QStringList details;
        for (const QVariantMap &row : plan)
            details << row.value(QStringLiteral("detail")).toString();
        QVERIFY2(details.join(QLatin1Char('|')).contains(QStringLiteral("USING INDEX ") + index),
                 qPrintable(details.join(QLatin1Char('|'))));
    }

    void plainStatementErrorsReachTheCaller()
    {
        g_userId = QStringLiteral("errors");
        run(ImDb::open());
        run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("_1")}}));
        // Caught by type instead of through errorOf, because the caller needs more than a text:
        // isConstraint() tells a duplicate key from other failures.
        try {
            run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("_1")}}));
            QFAIL("a second row with the same key was stored");
        } catch (const DbError &e) {
            QVERIFY(e.isConstraint());
        }
        QVERIFY(!errorOf(ImDb::query(QStringLiteral("SELEC nothing"))).isEmpty());
        // One statement per call: whatever follows the first is refused, not run.
        QVERIFY(!errorOf(ImDb::query(QStringLiteral("SELECT 1; DROP TABLE chat_list"))).isEmpty());
        // Still one row: neither the duplicate nor the DROP TABLE behind the semicolon had an
        // effect.
        QCOMPARE(run(ImDb::query(QStringLiteral("SELECT COUNT(*) AS n FROM chat_list"))).first().value("n").toInt(), 1);
        // Column names come from maps; one that is not a plain name never reaches SQL.
        QVERIFY(!errorOf(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid) VALUES('x');--"), 1}}))
                     .isEmpty());
        // One placeholder but two values: a surplus value is an error, not silently ignored.
        QVERIFY(!errorOf(ImDb::query(QStringLiteral("SELECT ?"), {1, 2})).isEmpty());
    }

    // Follows values through the conversions on the way in and out: true comes back as 1, a map as
    // compact JSON text, an invalid QVariant as NULL, and the number 42 as text.
    void valuesRoundTrip()
    {
        g_userId = QStringLiteral("values");
        run(ImDb::open());
        const QVariantMap content{{QStringLiteral("name"), QStringLiteral("a.pdf")}};
        const auto id = run(
            ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), QStringLiteral("m1")},
                                                          {QStringLiteral("status"), true},
                                                          {QStringLiteral("content"), content},
                                                          {QStringLiteral("quote_id"), QVariant()},
                                                          {QStringLiteral("user_id"), 42}}));
        // The insert returns the new row's id, which is 1 because the table of this new file was
        // empty.
        QCOMPARE(id, std::optional<qint64>(1));
        const DbRows rows = run(ImDb::getData(QStringLiteral("message_list"),
                                              {.columns = {QStringLiteral("status"), QStringLiteral("content"),
                                                           QStringLiteral("quote_id"), QStringLiteral("user_id")},
                                               .where = QStringLiteral("uuid=?"),
                                               .whereArgs = {QStringLiteral("m1")}}));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("status"), QVariant(qlonglong(1)));
        QCOMPARE(rows.first().value("content").toString(), QStringLiteral("{\"name\":\"a.pdf\"}"));
        QVERIFY(rows.first().value("quote_id").isNull());
        QCOMPARE(rows.first().value("user_id"), QVariant(QStringLiteral("42"))); // the column is text
        // No row has this uuid. The update still ran, so the answer is an optional holding 0, not
        // an empty one.
        QCOMPARE(run(ImDb::update(QStringLiteral("message_list"), {{QStringLiteral("status"), 3}},
                                  QStringLiteral("uuid=?"), {QStringLiteral("nope")})),
                 std::optional<int>(0));
    }

    // A row that breaks a unique key is skipped; the others are stored, in one commit.
    void batchesContinuePastFailingRows()
    {
        g_userId = QStringLiteral("batch");
        run(ImDb::open());
        const MessageModel messages;
        // Stored beforehand so that the middle row of the batch below collides with it.
        run(messages.insert({{QStringLiteral("uuid"), QStringLiteral("dup")}}));

        const QList<DbBatchResult> inserted = run(
            messages.insertRows({QStringLiteral("uuid"), QStringLiteral("status")},
                                {{QStringLiteral("a"), 2}, {QStringLiteral("dup"), 2}, {QStringLiteral("b"), 2}}));
        // There is one result per input row, in input order, so a caller can match failures to
        // rows by position.
        QCOMPARE(inserted.size(), 3);
        QVERIFY(inserted.at(0).ok);
        QVERIFY(!inserted.at(1).ok);
        QVERIFY(!inserted.at(1).error.isEmpty());
        QVERIFY(inserted.at(2).ok);
        // The row stored first plus a and b; the second dup added nothing.
        QCOMPARE(run(messages.count()), 3);

        // The text supplies both the assignment and the condition. Values fill the placeholders
        // from left to right, so the status comes before the uuid in each row.
        const QList<DbBatchResult> updated = run(
            messages.updateRows(QStringLiteral("status=? WHERE uuid=?"),
                                {{3, QStringLiteral("a")}, {3, QStringLiteral("missing")}}));
        QCOMPARE(updated.size(), 2);
        QCOMPARE(updated.at(0).value, 1);
        // Matching no row counts as 0 changed rows, not as a failure of the batch.
        QCOMPARE(updated.at(1).value, 0);
        QCOMPARE(run(messages.count(QStringLiteral("status=3"))), 1);

        const QList<DbBatchResult> deleted = run(messages.deleteRows({{QStringLiteral("a")}, {QStringLiteral("b")}}));
        QCOMPARE(deleted.size(), 2);
        // Three rows less a and b leaves dup.
        QCOMPARE(run(messages.count()), 1);

        // An empty batch is allowed and gives an empty result list.
        QVERIFY(run(messages.insertRows({QStringLiteral("uuid")}, {})).isEmpty());
        QCOMPARE(ModelBase::createParams({QStringLiteral("a"), QStringLiteral("b")}),
                 QStringList({QStringLiteral("?"), QStringLiteral("?")}));
    }

    void countAndFirstOfNothing()
    {
        g_userId = QStringLiteral("empty");
        run(ImDb::open());
        const MessageModel messages;
        // Counting nothing gives a plain 0, whereas getFirst has to tell a missing row from a
        // stored one and so gives an empty optional.
        QCOMPARE(run(messages.count(QStringLiteral("uuid=?"), {QStringLiteral("x")})), 0);
        QVERIFY(!run(messages.getFirst(QStringLiteral("uuid=?"), {.whereArgs = {QStringLiteral("x")}})));
    }

    void removeDeletesTheFileAndItsJournals()
    {
        g_userId = QStringLiteral("gone");
        const QString path = userDbPath(QStringLiteral("gone"));
        run(ImDb::open());
        // The open file keeps its write-ahead log and index beside it; a stray rollback
        // journal from an older build goes too. (Writing over the live index would fault.)
        QVERIFY(QFile::exists(path + QLatin1String("-wal")));
        QVERIFY(QFile::exists(path + QLatin1String("-shm")));
        QFile stray(path + QLatin1String("-journal"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // Called while the file is still open, so remove() has to close the handle as well as
        // delete the files.
        run(ImDb::remove());
        QVERIFY(!ImDb::isOpen());
        // The empty suffix stands for the database file itself.
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QVERIFY2(!QFile::exists(path + QLatin1String(suffix)), suffix);
        // Removing what is not there is not an error.
        run(ImDb::remove());
    }

    // Last: at exit the event loop no longer hands the worker's results back. The callers
    // still waiting resume with an error, so their coroutines end, and later calls fail.
    void callersWaitingAtExitEndWithAnError()
    {
        g_userId = QStringLiteral("exit");
        run(ImDb::open());
        const QString slow = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
            "SELECT COUNT(*) AS c FROM n");
        std::optional<DbTable> value;
        std::exception_ptr error;
        auto task = capture(ImDb::queryTable(slow, {200000}), &value, &error);
        // The event loop has not run since the call, so the caller must still be waiting;
        // otherwise the checks below would prove nothing.
        QVERIFY(!task.isReady());
        ImDb::endAtExit();
        // Ready directly after the call, with no waitFor: endAtExit itself has to resume the
        // waiting coroutine, since no event loop will do it.
        QVERIFY(task.isReady());
        // Exactly one of the two is set: the caller gets an error and no value, even if the worker
        // had finished counting.
        QVERIFY(!value);
        QVERIFY(error);
        QVERIFY(!ImDb::isOpen());
        std::exception_ptr later;
        auto next = captureVoid(ImDb::open(), &later);
        // After the end even open() fails at once instead of waiting for a worker. This state
        // lasts, which is why no test may follow.
        QVERIFY(next.isReady());
        QVERIFY(later);
    }
};

// The guiless variant creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestImDb)
#include "tst_imdb.moc"
