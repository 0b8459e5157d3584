// The chat-record index: its answers against the plain LIKE scan, kept in step with the
// message table, filled in the background for an older file, and superseded searches.

#include "DbTestUtil.h"
#include "messaging/ChatKey.h"
#include "messaging/model/ChatModel.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QtTest>

#include <atomic>

using namespace dbtest;

namespace {

QString g_userId;

// Rows as comparable texts, in their order.
QStringList texts(const DbRows &rows)
{
    QStringList out;
    for (const QVariantMap &row : rows) {
        QStringList cells;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            cells.append(it.key() + QLatin1Char('=') + it.value().toString());
        out.append(cells.join(QLatin1Char(';')));
    }
    return out;
}

// Characters the generated texts are made of: Latin in both cases, CJK that form
// two-character words, emoji (outside the BMP), and the characters LIKE treats specially.
const QStringList kWords = {
    QStringLiteral("Meeting"), QStringLiteral("review"), QStringLiteral("fig"),    QStringLiteral("ALPHA"),
    QStringLiteral("beta"),    QStringLiteral("Re"),     QStringLiteral("eRe"),    QStringLiteral("data"),
    QStringLiteral("会议"),    QStringLiteral("项目"),   QStringLiteral("进度"),   QStringLiteral("你好"),
    QStringLiteral("会"),      QStringLiteral("议程"),   QStringLiteral("😀"),     QStringLiteral("👍🏽"),
    QStringLiteral("🎉ok"),    QStringLiteral("50%"),    QStringLiteral("a_b"),    QStringLiteral("x\\y"),
    QStringLiteral("\"q\""),   QStringLiteral("Ä"),      QStringLiteral("ä"),      QStringLiteral("42"),
};
const QStringList kSeparators = {QStringLiteral(" "), QString(), QStringLiteral(", "), QStringLiteral("。")};

struct History
{
    QStringList chats;  // one-to-one keys
    QStringList groups; // group keys
    QStringList texts;  // every message text
};

class Generator
{
public:
    explicit Generator(quint32 seed) : m_rng(seed) {}

    int below(int n) { return int(m_rng.bounded(n)); }

    QString text()
    {
        QString out;
        const int words = 1 + below(8);
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                out += kSeparators.at(below(kSeparators.size()));
            out += kWords.at(below(kWords.size()));
        }
        return out;
    }

    // One to eight characters: a piece of a stored text (so it matches), or characters
    // drawn at random (mostly matching nothing); ASCII letters in either case.
    QString keyword(const QStringList &stored)
    {
        const int length = 1 + below(8);
        QList<uint> chars;
        if (below(3) > 0) {
            const QList<uint> from = stored.at(below(stored.size())).toUcs4();
            const int start = below(int(from.size()));
            chars = from.mid(start, length);
        } else {
            const QList<uint> pool = kWords.join(QString()).toUcs4();
            for (int i = 0; i < length; ++i)
                chars.append(pool.at(below(int(pool.size()))));
        }
        for (uint &c : chars) {
            if (c < 0x80 && QChar::isLetter(c) && below(2))
                c = QChar::isUpper(c) ? QChar::toLower(c) : QChar::toUpper(c);
        }
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), chars.size());
    }

private:
    QRandomGenerator m_rng;
};

void addChat(const QString &userId, const QString &groupId, const QString &title, const QString &updatedAt)
{
    const QVariantMap keys{{QStringLiteral("user_id"), userId}, {QStringLiteral("group_id"), groupId}};
    run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), ChatKey::of(keys)},
                                                   {QStringLiteral("user_id"), userId},
                                                   {QStringLiteral("group_id"), groupId},
                                                   {QStringLiteral("title"), title},
                                                   {QStringLiteral("updated_at"), updatedAt}}));
}

const QString kInsertMessage = QStringLiteral(
    "INSERT INTO message_list (uuid, group_id, user_id, send_user_id, content, msg_type, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)");

// Chats with titles that match some keywords, one without messages; messages of a chat
// without a row, of other types, without content; times that tie.
History generate(Generator &g, int messages)
{
    History h;
    for (int i = 0; i < 24; ++i) {
        const QString user = QStringLiteral("u%1").arg(i);
        addChat(user, QString(), i % 5 == 0 ? g.text() : QStringLiteral("User %1").arg(i),
                QStringLiteral("2024-05-0%1 00:00:00").arg(1 + g.below(4)));
        h.chats.append(QLatin1Char('_') + user);
    }
    for (int i = 0; i < 10; ++i) {
        const QString group = QStringLiteral("g%1").arg(i);
        addChat(QString(), group, i % 3 == 0 ? g.text() : QStringLiteral("Group %1").arg(i),
                QStringLiteral("2024-05-0%1 00:00:00").arg(1 + g.below(4)));
        h.groups.append(group + QLatin1Char('_'));
    }
    addChat(QStringLiteral("lonely"), QString(), QStringLiteral("Meeting 会议 alone"), QString());
    QList<QVariantList> rows;
    for (int i = 0; i < messages; ++i) {
        const QString text = g.text();
        h.texts.append(text);
        const int chat = g.below(36);
        const bool group = chat >= 24 && chat < 34;
        const QString groupId = group ? QStringLiteral("g%1").arg(chat - 24) : QString();
        // User u99 has no chat row; a few group messages carry a user id.
        const QString userId = group ? (g.below(10) == 0 ? QStringLiteral("u1") : QString())
                                     : QStringLiteral("u%1").arg(chat == 35 ? 99 : chat % 24);
        const int kind = g.below(20);
        const QString type = kind == 0 ? QStringLiteral("image") : QStringLiteral("text");
        const QVariant content = kind == 1 ? QVariant() : QVariant(text);
        rows.append({QStringLiteral("m%1").arg(i), groupId, userId, g.below(2) ? QString() : QStringLiteral("s"),
                     content, type, QStringLiteral("2024-05-01 10:%1:00").arg(g.below(60), 2, 10, QLatin1Char('0'))});
    }
    run(ImDb::insertRows(kInsertMessage, rows));
    return h;
}

// Searches answer from the index only while it is complete: an incomplete fill (below the
// highest id the index was made at) sends them to the scan without changing what the
// triggers keep.
void useIndex(bool on)
{
    static bool off = false;
    if (on == off) {
        run(ImDb::query(QStringLiteral("UPDATE search_state SET filled = filled + ?"), {on ? 1000000000 : -1000000000}));
        off = !on;
    }
    QCOMPARE(run(ImDb::searchIndexReady()), on);
}

struct Answers
{
    QStringList count, five, chat, group;
};

Answers ask(const QString &keyword, const QString &chat, const QString &group, int offset)
{
    const ChatModel chats;
    return {texts(run(chats.searchCount(keyword, 100))), texts(run(chats.searchCount(keyword, 5, 5))),
            texts(run(chats.search(keyword, chat, offset))), texts(run(chats.searchGroup(keyword, group, offset)))};
}

struct Question
{
    QString keyword, chat, group;
    int offset;
};

QList<Question> questions(Generator &g, const History &h, int n)
{
    QList<Question> out;
    for (int i = 0; i < n; ++i)
        out.append({g.keyword(h.texts), h.chats.at(g.below(int(h.chats.size()))),
                    h.groups.at(g.below(int(h.groups.size()))), g.below(4) == 0 ? 50 : 0});
    return out;
}

// Every question answered from the index and by the scan, row for row.
void compareWithScan(const QList<Question> &asked)
{
    QList<Answers> indexed;
    useIndex(true);
    for (const Question &q : asked)
        indexed.append(ask(q.keyword, q.chat, q.group, q.offset));
    useIndex(false);
    int matched = 0;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const Question &q = asked.at(i);
        const Answers scan = ask(q.keyword, q.chat, q.group, q.offset);
        const QByteArray what = q.keyword.toUtf8();
        QVERIFY2(indexed.at(i).count == scan.count, what.constData());
        QVERIFY2(indexed.at(i).five == scan.five, what.constData());
        QVERIFY2(indexed.at(i).chat == scan.chat, what.constData());
        QVERIFY2(indexed.at(i).group == scan.group, what.constData());
        matched += scan.count.isEmpty() ? 0 : 1;
    }
    useIndex(true);
    // The keywords are not all misses.
    QVERIFY(matched > asked.size() / 2);
}

QString integrity()
{
    try {
        for (const char *table : {"message_search", "message_chars"})
            run(ImDb::query(QStringLiteral("INSERT INTO %1 (%1) VALUES ('integrity-check')").arg(QLatin1String(table))));
    } catch (const DbError &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(appDataDir()).removeRecursively();
        ImDb::setUserIdSource([] { return g_userId; });
    }

    void cleanup() { ImDb::setSearchProgressHook({}); }

    void indexAnswersAsTheScanDoes_data()
    {
        QTest::addColumn<int>("fewMatches");
        QTest::newRow("counted in one pass") << 20000;
        QTest::newRow("looked up chat by chat") << 0;
    }
    void indexAnswersAsTheScanDoes()
    {
        QFETCH(int, fewMatches);
        g_userId = QStringLiteral("random");
        run(ImDb::remove());
        run(ImDb::open());
        Generator g(20240501);
        const History h = generate(g, 3000);
        ChatModel::setFewMatches(fewMatches);
        compareWithScan(questions(g, h, 2000));
        ChatModel::setFewMatches(20000);
    }

    // Each way a message changes or goes keeps the index in step; a removed account's file
    // takes its index along.
    void indexFollowsEveryChange()
    {
        g_userId = QStringLiteral("changes");
        run(ImDb::remove());
        run(ImDb::open());
        Generator g(7);
        History h = generate(g, 600);
        const QList<Question> asked = questions(g, h, 300);
        const ChatModel chats;
        const QString word = QStringLiteral("会议");

        // Received and sent: one row at a time, as the engine stores them.
        run(ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), QStringLiteral("new")},
                                                          {QStringLiteral("group_id"), QString()},
                                                          {QStringLiteral("user_id"), QStringLiteral("u3")},
                                                          {QStringLiteral("content"), QStringLiteral("zq会议zq")},
                                                          {QStringLiteral("msg_type"), QStringLiteral("text")},
                                                          {QStringLiteral("created_at"), QStringLiteral("2030")}}));
        QCOMPARE(run(chats.search(QStringLiteral("ZQ会"), QStringLiteral("_u3"), 0)).size(), 1);
        // A text changed in place, and a text that becomes another type.
        run(ImDb::update(QStringLiteral("message_list"), {{QStringLiteral("content"), QStringLiteral("plain")}},
                         QStringLiteral("uuid = 'new'")));
        QVERIFY(run(chats.search(QStringLiteral("zq"), QStringLiteral("_u3"), 0)).isEmpty());
        QCOMPARE(run(chats.search(QStringLiteral("plai"), QStringLiteral("_u3"), 0)).size(), 1);
        run(ImDb::update(QStringLiteral("message_list"), {{QStringLiteral("msg_type"), QStringLiteral("file")}},
                         QStringLiteral("uuid = 'new'")));
        QVERIFY(run(chats.search(QStringLiteral("plai"), QStringLiteral("_u3"), 0)).isEmpty());
        // A row replaced by a conflicting insert: the statements of the triggers take its
        // conflict rule, which must not renumber the chat (the chat's other rows stay found).
        for (const char *text : {"qqold", "qqnew"})
            run(ImDb::query(QStringLiteral("INSERT OR REPLACE INTO message_list (uuid, group_id, user_id, content, "
                                           "msg_type, created_at) VALUES ('twice', '', 'u3', ?, 'text', '2031')"),
                            {QString::fromLatin1(text)}));
        QVERIFY(run(chats.search(QStringLiteral("qqold"), QStringLiteral("_u3"), 0)).isEmpty());
        QCOMPARE(run(chats.search(QStringLiteral("qqnew"), QStringLiteral("_u3"), 0)).size(), 1);
        // A recall or a delete: the message by its id; clearing: a whole chat.
        run(ImDb::deleteWhere(QStringLiteral("message_list"), QStringLiteral("uuid IN ('m1', 'm2', 'm3')")));
        run(ImDb::deleteWhere(QStringLiteral("message_list"), QStringLiteral("IFNULL(group_id,'')='' AND user_id=?"),
                              {QStringLiteral("u5")}));
        run(ImDb::deleteWhere(QStringLiteral("message_list"), QStringLiteral("group_id=?"), {QStringLiteral("g2")}));
        QVERIFY(run(chats.search(word, QStringLiteral("_u5"), 0)).isEmpty());
        QVERIFY(run(chats.searchGroup(word, QStringLiteral("g2_"), 0)).isEmpty());
        QCOMPARE(integrity(), QString());
        compareWithScan(asked);

        // Changed or gone in the transaction that stored it, before its entries went in;
        // chats out of their order in one transaction.
        auto stored = [](const char *uuid, const char *group, const char *user, const char *text) {
            return DbWrite{kInsertMessage,
                           {QString::fromLatin1(uuid), QString::fromLatin1(group), QString::fromLatin1(user), QString(),
                            QString::fromUtf8(text), QStringLiteral("text"), QStringLiteral("2032")}};
        };
        auto changed = [](const char *sql) { return DbWrite{QString::fromLatin1(sql), {}}; };
        run(ImDb::writeGroup({stored("t1", "", "u7", "xxgone会议"), changed("DELETE FROM message_list WHERE uuid = 't1'"),
                              stored("t2", "", "u7", "xxfirst"),
                              changed("UPDATE message_list SET content = 'xxsecond' WHERE uuid = 't2'"),
                              stored("t3", "g1", "", "xxthird"), stored("t4", "", "u1", "xxfourth"),
                              stored("t5", "", "u7", "xxfive"),
                              changed("UPDATE message_list SET msg_type = 'file' WHERE uuid = 't5'")}));
        const struct
        {
            const char *word, *chat;
            bool group;
            int found;
        } after[] = {{"xxgone", "_u7", false, 0}, {"xxfirst", "_u7", false, 0}, {"xxsecond", "_u7", false, 1},
                     {"xxthird", "g1_", true, 1},  {"xxfourth", "_u1", false, 1}, {"xxfive", "_u7", false, 0}};
        for (const auto &a : after) {
            const QString word = QString::fromLatin1(a.word), chat = QString::fromLatin1(a.chat);
            const DbRows rows = run(a.group ? chats.searchGroup(word, chat, 0) : chats.search(word, chat, 0));
            QVERIFY2(rows.size() == a.found, a.word);
        }
        QCOMPARE(integrity(), QString());
        compareWithScan(asked);

        // A message another program stored has no entries yet: searches scan until the
        // next write adds them.
        {
            RawDb raw(userDbPath(g_userId));
            QVERIFY(raw.exec("INSERT INTO message_list (uuid, group_id, user_id, content, msg_type, created_at) "
                             "VALUES ('t6', '', 'u7', 'xxraw', 'text', '2033')"));
        }
        QVERIFY(!run(ImDb::searchIndexReady()));
        QCOMPARE(run(chats.search(QStringLiteral("xxraw"), QStringLiteral("_u7"), 0)).size(), 1);
        run(ImDb::update(QStringLiteral("chat_list"), {{QStringLiteral("title"), QStringLiteral("Renamed")}},
                         QStringLiteral("uuid = '_u7'")));
        QVERIFY(run(ImDb::searchIndexReady()));
        QCOMPARE(run(chats.search(QStringLiteral("xxraw"), QStringLiteral("_u7"), 0)).size(), 1);
        QCOMPARE(integrity(), QString());

        // The account's file goes with its index; the next file of that user starts empty.
        run(ImDb::remove());
        run(ImDb::open());
        QVERIFY(run(chats.searchCount(word, 10)).isEmpty());
        QVERIFY(run(ImDb::searchIndexReady()));
    }

    // A file from before the index gains it in steps while it stays usable; searches scan
    // until the last step and give the same rows throughout.
    void olderFileGainsTheIndexInTheBackground()
    {
        g_userId = QStringLiteral("older");
        run(ImDb::remove());
        run(ImDb::open());
        Generator g(99);
        const History h = generate(g, 1500);
        const QList<Question> asked = questions(g, h, 40);
        QList<Answers> expected;
        for (const Question &q : asked)
            expected.append(ask(q.keyword, q.chat, q.group, q.offset));
        run(ImDb::close());
        {
            // What a file of the previous version holds.
            RawDb raw(userDbPath(g_userId));
            QVERIFY(raw.exec("DROP TRIGGER message_search_insert; DROP TRIGGER message_search_delete;"
                             "DROP TRIGGER message_search_update; DROP TABLE message_search; DROP TABLE message_chars;"
                             "DROP TABLE search_pending;"
                             "DROP TABLE search_chat; DROP TABLE search_state; PRAGMA user_version = 8;"));
        }

        ImDb::setSearchFillChunk(100);
        run(ImDb::open());
        QVERIFY(!run(ImDb::searchIndexReady()));
        // Meanwhile the file serves the rest of the program, new messages included.
        QCOMPARE(run(ImDb::query(QStringLiteral("SELECT COUNT(*) AS n FROM chat_list"))).first().value("n"),
                 QVariant(35));
        int answeredBeforeComplete = 0;
        for (qsizetype i = 0; i < asked.size(); ++i) {
            const bool complete = run(ImDb::searchIndexReady());
            const Answers now = ask(asked.at(i).keyword, asked.at(i).chat, asked.at(i).group, asked.at(i).offset);
            QCOMPARE(now.count, expected.at(i).count);
            QCOMPARE(now.chat, expected.at(i).chat);
            QCOMPARE(now.group, expected.at(i).group);
            answeredBeforeComplete += complete ? 0 : 1;
        }
        QVERIFY(answeredBeforeComplete > 0);
        QTRY_VERIFY_WITH_TIMEOUT(run(ImDb::searchIndexReady()), 30000);
        ImDb::setSearchFillChunk(2000);
        QCOMPARE(integrity(), QString());
        compareWithScan(asked);
        QCOMPARE(ask(asked.first().keyword, asked.first().chat, asked.first().group, asked.first().offset).count,
                 expected.first().count);
    }

    // A search superseded while it runs stops and gives no rows; the newer one, and a
    // search of another kind queued meanwhile, answer in full.
    void supersededSearchIsInterrupted()
    {
        g_userId = QStringLiteral("interrupt");
        run(ImDb::remove());
        run(ImDb::open());
        Generator g(3);
        const History h = generate(g, 3000);
        useIndex(false); // a scan: long enough to be caught running
        const ChatModel chats;
        const QString word = QStringLiteral("Meeting");
        const int expected = int(run(chats.searchCount(word, 100)).size());
        QVERIFY(expected > 0);

        QSemaphore started, go;
        std::atomic<bool> first{true};
        ImDb::setSearchProgressHook([&] {
            if (first.exchange(false)) {
                started.release();
                go.acquire();
            }
        });
        QCoro::Task<DbRows> older = chats.searchCount(word, 100);
        started.acquire(); // the older search is running
        QCoro::Task<DbRows> other = chats.search(word, h.chats.first(), 0);
        QCoro::Task<DbRows> newer = chats.searchCount(word, 100);
        go.release();
        QVERIFY(run(std::move(older)).isEmpty());
        QCOMPARE(run(std::move(newer)).size(), expected);
        QCOMPARE(texts(run(std::move(other))), texts(run(chats.search(word, h.chats.first(), 0))));
        useIndex(true);
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
