// Chat-record search over a generated profile of 2,000 chats and 1,000,000 text messages
// (Latin and Chinese words mixed, one chat of 100,000):
// - the combined search's local queries (contacts and chats) per keystroke, keywords of
//   two to eight characters and of one;
// - the first page of one chat's matches in the chat of 100,000 messages;
// - the receive path (frames handled, stored, acknowledged and shown, past their
//   decryption) alone and while a search runs every 100 ms on a core of its own;
// - the time to index an older file in the background and the index's size.
// The profile is made once and kept in the build folder (bench_search_profile*.db).
// Each figure is printed with its limit beside it.

#include "core/Global.h"
#include "core/LocalStorage.h"
#include "crypto/Crypto.h"
#include "messaging/ChatLogic.h"
#include "messaging/ImMessageAction.h"
#include "messaging/db/ImDb.h"
#include "messaging/db/SearchIndex.h"
#include "messaging/model/ChatModel.h"
#include "messaging/model/ContactModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Measures how fast stored chat text is searched and how far a running search slows the receiving
// of messages. Each benchmark calls setUp first; its first call makes or copies the profile
// database, opens it and fills profile() with sizes and sample texts, from which keywords() draws
// the search words. The timings become counters, SummaryReporter keeps them by benchmark name, and
// main looks them up by name prefix to print them against the limits. Registration order matters:
// the receive rounds add messages to the open database and narrow the cores of the process's
// threads, so the searches are measured before them.
constexpr int kChats = 2000;
constexpr int kGroups = 400;
constexpr int kMessages = 1000000;
// Used for the summary text alone. The size itself comes from generateOlderProfile, where every
// tenth message goes to chat 0: 1,000,000 / 10 = 100,000. A change to kMessages or to that rule
// needs a change here.
constexpr int kBigChat = 100000;
const QString kPeer = QStringLiteral("u0"); // the chat of 100,000

// waitFor spins a nested event loop until the task ends, so timers, queued calls and other
// coroutines go on running during the wait.
template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

const QStringList &latinWords()
{
    static const QStringList words = QStringLiteral(
                                         "meeting review figure report budget design release update "
                                         "project schedule deadline client server database network "
                                         "message contact group search index record history picture "
                                         "video voice file folder weekend tomorrow today morning "
                                         "evening lunch dinner coffee travel ticket hotel flight "
                                         "please thanks sorry hello great maybe sure agree check "
                                         "draft final version sprint backlog ticket issue merge "
                                         "Alpha Beta Gamma Delta Kavrel Monday Friday OK LGTM")
                                         .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words;
}

const QStringList &chineseWords()
{
    // The fixed seed gives the same 300 two-character words in each run, so a profile kept from an
    // earlier run and newly drawn text share one vocabulary. Pairs may repeat.
    static const QStringList words = [] {
        const QString chars = QStringLiteral("会议项目进度报告明天下午开会时间地点同事客户文件图片视频"
                                             "语音需求设计测试发布版本问题解决方案周末旅行晚饭咖啡"
                                             "谢谢你好没有可以已经准备完成确认");
        QRandomGenerator rng(11);
        QStringList out;
        for (int i = 0; i < 300; ++i)
            out.append(QString(chars.at(rng.bounded(int(chars.size())))) + chars.at(rng.bounded(int(chars.size()))));
        return out;
    }();
    return words;
}

// Joins 3 to 12 words, each Latin or Chinese with even odds. Only a Latin word gets a space before
// it, so a Chinese word sticks to whatever precedes it and a keyword without spaces can still span
// both scripts.
QString messageText(QRandomGenerator &rng)
{
    const int words = 3 + int(rng.bounded(10));
    QString out;
    for (int i = 0; i < words; ++i) {
        if (rng.bounded(2)) {
            if (!out.isEmpty())
                out += QLatin1Char(' ');
            out += latinWords().at(rng.bounded(int(latinWords().size())));
        } else {
            out += chineseWords().at(rng.bounded(int(chineseWords().size())));
        }
    }
    return out;
}

QString buildDir()
{
    return QCoreApplication::applicationDirPath();
}

// Ends the process on an SQLite error, since figures from a half-made profile would mean nothing.
// SQLITE_ROW and SQLITE_DONE pass because sqlite3_step returns them on success.
void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// An older file (before the index) with the profile, written straight with SQLite.
void generateOlderProfile(const QString &path)
{
    // All the work goes into a temporary name that is renamed at the very end. setUp only asks
    // whether the final file exists, so an interrupted run must not leave a partial one there.
    const QString made = QDir(buildDir()).filePath(QStringLiteral("bench_search_profile.tmp.db"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(made + QLatin1String(suffix));
    // The current schema as ImDb makes it, less the index.
    ImDb::setUserIdSource([] { return QVariant(QStringLiteral("profile")); });
    run(ImDb::remove());
    run(ImDb::open());
    const QString fresh = ImDb::openPath();
    // The copy below takes the main file alone, so the database is closed first; pages still in a
    // -wal file would be left behind.
    run(ImDb::close());
    QFile::copy(fresh, made);
    sqlite3 *db = nullptr;
    check(db, sqlite3_open(QFile::encodeName(made).constData(), &db));
    // SQLite knows a custom tokenizer only on the connection where it was registered, and this
    // connection is opened here, not by ImDb.
    SearchIndex::registerTokenizer(db);
    // The drops have no IF EXISTS, so a renamed or missing search object stops the run here
    // instead of giving a wrong profile. Version 8 marks the file as older than the index, which
    // leaves ImDb the index to build when setUp opens it. The journal mode is set before BEGIN
    // because SQLite does not change it inside a transaction. One transaction without syncing
    // keeps a million inserts quick.
    check(db, sqlite3_exec(db,
                           "DROP TRIGGER message_search_insert; DROP TRIGGER message_search_delete;"
                           "DROP TRIGGER message_search_update; DROP TABLE message_search; DROP TABLE message_chars;"
                           "DROP TABLE search_pending;"
                           "DROP TABLE search_chat; DROP TABLE search_state; PRAGMA user_version = 8;"
                           "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN",
                           nullptr, nullptr, nullptr));
    QRandomGenerator rng(2024);
    sqlite3_stmt *chat = nullptr, *contact = nullptr, *message = nullptr;
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO chat_list (uuid, user_id, group_id, title, chat_type, updated_at) "
                                 "VALUES (?, ?, ?, ?, ?, ?)",
                                 -1, &chat, nullptr));
    check(db, sqlite3_prepare_v2(db, "INSERT INTO contact (user_id, name, user_nick) VALUES (?, ?, ?)", -1, &contact,
                                 nullptr));
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO message_list (uuid, group_id, user_id, send_user_id, content, msg_type, "
                                 "action, status, time, created_at) VALUES (?, ?, ?, ?, ?, 'text', ?, 3, ?, ?)",
                                 -1, &message, nullptr));
    // The bytes die when the lambda returns, so SQLITE_TRANSIENT makes SQLite take its own copy. A
    // null QString is stored as empty text, not as NULL.
    auto bindText = [](sqlite3_stmt *st, int i, const QString &value) {
        const QByteArray bytes = value.toUtf8();
        sqlite3_bind_text(st, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    };
    // Gives the user id and group id of a chat, one of them always empty. Numbers 0 to 1599 are
    // contacts and the groups carry on from there: 1599 gives "u1599", 1600 gives "g1600".
    auto chatIds = [](int i) -> std::pair<QString, QString> {
        if (i < kChats - kGroups)
            return {QStringLiteral("u%1").arg(i), QString()};
        return {QString(), QStringLiteral("g%1").arg(i)};
    };
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < kChats; ++i) {
        const auto [user, group] = chatIds(i);
        // A contact's chat becomes "_u0" and a group's "g1600_". BM_ChatDetailsFirstPage builds
        // its key in the same form.
        bindText(chat, 1, group + QLatin1Char('_') + user);
        bindText(chat, 2, user);
        bindText(chat, 3, group);
        const QString title = group.isEmpty() ? latinWords().at(i % latinWords().size()) + QStringLiteral(" %1").arg(i)
                                              : chineseWords().at(i % chineseWords().size()) + QStringLiteral("群 %1").arg(i);
        bindText(chat, 4, title);
        bindText(chat, 5, group.isEmpty() ? QStringLiteral("chat") : QStringLiteral("group"));
        // Lies after the last message, which is at start + 999,999 seconds, and grows with i, so
        // no two chats share an update time.
        bindText(chat, 6, start.addSecs(kMessages + i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        check(db, sqlite3_step(chat));
        // A stepped statement must be reset before it takes new values. Reset keeps the old
        // bindings, so each row binds all its parameters again.
        sqlite3_reset(chat);
        if (group.isEmpty()) {
            bindText(contact, 1, user);
            bindText(contact, 2, title);
            bindText(contact, 3, i % 4 == 0 ? chineseWords().at(i % chineseWords().size()) : QString());
            check(db, sqlite3_step(contact));
            sqlite3_reset(contact);
        }
    }
    for (int i = 0; i < kMessages; ++i) {
        // Chat 0 takes every tenth message. The rest fall at random on chats 1 to 1999, about 450
        // each (900,000 / 1999).
        const int c = i % 10 == 0 ? 0 : 1 + int(rng.bounded(kChats - 1));
        const auto [user, group] = chatIds(c);
        const bool own = rng.bounded(3) == 0;
        const QString time = start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        bindText(message, 1, QStringLiteral("m%1").arg(i));
        bindText(message, 2, group);
        bindText(message, 3, user);
        // The sender is empty for the user's own messages, the peer in a contact's chat, and in a
        // group one of the 1600 contacts, which is kChats - kGroups written out.
        bindText(message, 4, own ? QString() : (group.isEmpty() ? user : QStringLiteral("u%1").arg(rng.bounded(1600))));
        bindText(message, 5, messageText(rng));
        bindText(message, 6, own ? QStringLiteral("send") : QStringLiteral("receive"));
        bindText(message, 7, time);
        bindText(message, 8, time);
        check(db, sqlite3_step(message));
        sqlite3_reset(message);
    }
    // sqlite3_close refuses to close a connection that still has prepared statements.
    sqlite3_finalize(chat);
    sqlite3_finalize(contact);
    sqlite3_finalize(message);
    // The checkpoint moves the whole WAL into the main file, as only that file is renamed below.
    check(db, sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
    sqlite3_close(db);
    // QFile::rename does not replace an existing file.
    QFile::remove(path);
    QFile::rename(made, path);
}

// Facts about the profile that setUp collects once; keywords() reads the texts, and main prints
// the figures after the benchmarks have run.
struct CorpusProfile
{
    double buildSeconds = -1; // -1: indexed in an earlier run
    double indexMb = 0, tableMb = 0;
    QStringList texts; // a sample of the stored texts, for keywords
};

CorpusProfile &profile()
{
    static CorpusProfile p;
    return p;
}

// The target's side files go too: a -wal or journal left from the previous database does not
// belong to the new main file and could be replayed into it. QFile::copy also refuses to
// overwrite.
void copyFile(const QString &from, const QString &to)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(to + QLatin1String(suffix));
    QFile::copy(from, to);
}

// The signed-in user "bench" with the indexed profile; the older file is indexed in the
// background the first time, and that time is the build figure.
void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Must come before anything asks for a storage path, so that the settings and databases
    // written here go to Qt's test locations and not to the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("kavrel.*.info=false\nkavrel.*.debug=false"));
    const QString older = QDir(buildDir()).filePath(QStringLiteral("bench_search_profile_v8.db"));
    const QString indexed = QDir(buildDir()).filePath(QStringLiteral("bench_search_profile.db"));
    if (!QFile::exists(older)) {
        std::printf("generating the profile (once): %s\n", qPrintable(older));
        generateOlderProfile(older);
    }
    // The user's keys: each stored frame's acknowledgement is sealed as the channel does.
    const Crypto::KeyPair keys = Crypto::generateKeyPair(2048);
    LocalStorage::save(QStringLiteral("token"), QStringLiteral("bench-token"));
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(keys.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(keys.privatePem));
    Global::instance()->setUserInfo(UserInfo::fromJson(
        {{QStringLiteral("id"), QStringLiteral("bench")}, {QStringLiteral("username"), QStringLiteral("bench")}}));
    // generateOlderProfile leaves the source answering "profile", so it is set again before the
    // path is asked for. The close comes before the file at that path is replaced.
    ImDb::setUserIdSource([] { return QVariant(QStringLiteral("bench")); });
    run(ImDb::close());
    const QString path = ImDb::currentPath();
    if (!QFile::exists(indexed)) {
        copyFile(older, path);
        QElapsedTimer t;
        t.start();
        run(ImDb::open());
        // Polls every 50 ms with the event loop running, so the build time includes the opening
        // and can be about 50 ms too long.
        while (!run(ImDb::searchIndexReady())) {
            QEventLoop wait;
            QTimer::singleShot(50, &wait, &QEventLoop::quit);
            wait.exec();
        }
        profile().buildSeconds = double(t.nsecsElapsed()) / 1e9;
        // copyFile takes the main file only, so the finished index has to be out of the WAL first.
        run(ImDb::query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        run(ImDb::close());
        copyFile(path, indexed);
    }
    // Each run works on a fresh copy. The receive rounds store thousands of messages in it, and
    // the kept profile must not grow from run to run.
    copyFile(indexed, path);
    run(ImDb::open());
    // dbstat gives a row per page, so the sums are the bytes each group of tables takes on disk.
    // With no result both sizes stay 0 and main prints 0 %.
    const DbRows sizes = run(ImDb::query(QStringLiteral(
        "SELECT SUM(CASE WHEN name LIKE 'message_search%' THEN pgsize END) AS idx, "
        "SUM(CASE WHEN name = 'message_list' THEN pgsize END) AS tbl FROM dbstat")));
    if (!sizes.isEmpty()) {
        profile().indexMb = sizes.first().value(QStringLiteral("idx")).toDouble() / 1e6;
        profile().tableMb = sizes.first().value(QStringLiteral("tbl")).toDouble() / 1e6;
    }
    // Every 997th row gives about 1003 candidates for the 1000 wanted, spread over the whole
    // table. As 997 shares no factor with 10, roughly one in ten comes from the big chat.
    for (const QVariantMap &row : run(ImDb::query(
             QStringLiteral("SELECT content FROM message_list WHERE id % 997 = 0 LIMIT 1000"))))
        profile().texts.append(row.value(QStringLiteral("content")).toString());
    ChatLogic::hooks().fetchDetails = false;
    // Opens the same peer's chat that incoming() addresses, so the received frames belong to the
    // open chat.
    ChatLogic::init(QStringLiteral("page"), {.userId = kPeer});
}

// Keywords as a user types them: pieces of stored texts, and one in five drawn at random
// from the same characters (mostly matching nothing).
QStringList keywords(int minLength, int maxLength, int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QStringList &texts = profile().texts;
    QStringList out;
    while (out.size() < n) {
        const int length = minLength + int(rng.bounded(maxLength - minLength + 1));
        const QString text = texts.at(rng.bounded(int(texts.size())));
        QString word;
        if (rng.bounded(5) == 0) {
            for (int i = 0; i < length; ++i)
                word += text.at(rng.bounded(int(text.size())));
        } else if (text.size() >= length) {
            // The + 1 admits the last start position: 10 characters and length 4 leave the starts
            // 0 to 6.
            word = text.mid(rng.bounded(int(text.size() - length + 1)), length);
        }
        if (word.size() == length && !word.contains(QLatin1Char(' ')))
            out.append(word);
    }
    return out;
}

// Picks the nearest measured value without interpolating. For 200 times, p = 0.95 gives 189.05 +
// 0.5, so index 189, and p = 0.5 gives index 100, the upper of the middle two. It sorts its own
// copy, and an empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void reportTimes(benchmark::State &state, const std::vector<double> &ms)
{
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["max_ms"] = percentile(ms, 1.0);
}

// The combined search's local queries for one keystroke, started together as the page
// starts them; done when both have answered.
QCoro::Task<> combined(QString word)
{
    const ContactModel contacts;
    const ChatModel chats;
    // A QCoro task starts when it is called, so both queries are under way before the first
    // co_await. Awaiting each call directly would run them in turn and time something else. The
    // models and the word live in the coroutine frame until both have answered.
    auto people = contacts.getSearchList(word);
    auto found = chats.searchCount(word, 5);
    benchmark::DoNotOptimize(co_await std::move(people));
    benchmark::DoNotOptimize(co_await std::move(found));
}

void BM_CombinedSearch(benchmark::State &state)
{
    setUp();
    const int minLength = int(state.range(0)), maxLength = int(state.range(1));
    // One iteration goes through 200 keywords, each timed by itself; the time the library prints
    // is for all of them together.
    const QStringList words = keywords(minLength, maxLength, 200, 5 + minLength);
    std::vector<double> ms;
    for (auto _ : state) {
        for (const QString &word : words) {
            QElapsedTimer t;
            t.start();
            run(combined(word));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    reportTimes(state, ms);
}
BENCHMARK(BM_CombinedSearch)->Args({2, 8})->Args({1, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ChatDetailsFirstPage(benchmark::State &state)
{
    setUp();
    const QStringList words = keywords(2, 8, 200, 77);
    const ChatModel chats;
    const QString key = QStringLiteral("_") + kPeer;
    std::vector<double> ms;
    for (auto _ : state) {
        for (const QString &word : words) {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(run(chats.search(word, key, 0)));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    reportTimes(state, ms);
}
BENCHMARK(BM_ChatDetailsFirstPage)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each call is a second later than the last, across all rounds, and the first is past the newest
// time in the profile, so received messages always come in as the latest.
QString nextTime()
{
    static QDateTime t(QDate(2025, 5, 1), QTime(12, 0));
    t = t.addSecs(1);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A fresh uuid makes each frame a new message and not a repeat of a stored one.
QVariantMap incoming(QRandomGenerator &rng)
{
    const QVariantMap user{{QStringLiteral("name"), QStringLiteral("Lina")},
                           {QStringLiteral("avatar"), QStringLiteral("https://example.invalid/a.png")}};
    return {{QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("user_id"), kPeer},
            {QStringLiteral("group_id"), QString()},
            {QStringLiteral("send_user_id"), kPeer},
            {QStringLiteral("quote_id"), QString()},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), messageText(rng)},
            {QStringLiteral("time"), nextTime()},
            {QStringLiteral("user"), user},
            {QStringLiteral("remind"), false},
            {QStringLiteral("unread"), true},
            {QStringLiteral("show_nick"), false}};
}

// Plain counters without a lock: handle and searchOnce have to resume on the main thread, whose
// event loop the waiting loops run.
int g_handled = 0;
int g_searches = 0;
int g_searchesRunning = 0;

// The caller drops the returned task, which does not stop the coroutine. It therefore takes the
// data by value, and the count rises only once the update has finished.
QCoro::Task<> handle(QVariantMap data)
{
    co_await ImMessageAction::update(std::move(data));
    ++g_handled;
}

QCoro::Task<> searchOnce(QString word)
{
    ++g_searchesRunning;
    co_await combined(std::move(word));
    --g_searchesRunning;
    ++g_searches;
}

// The count is checked before each wait, because WaitForMoreEvents sleeps until something arrives
// and could block when no search is left.
void waitForSearches()
{
    while (g_searchesRunning > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The goal's setting: the search on a core of its own. The search thread gets the last core
// the process may use, every other thread (and those they start) the rest. Returns what
// was done, for the output.
std::string placeSearchThread()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return "search thread not placed (fewer than two cores)";
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            last = cpu;
    }
    cpu_set_t rest = allowed, own;
    CPU_CLR(last, &rest);
    CPU_ZERO(&own);
    CPU_SET(last, &own);
    bool found = false;
    QDir tasks(QStringLiteral("/proc/self/task"));
    // Linux keeps affinity per thread, so every thread is set by its id, the main one included;
    // threads started later inherit their creator's cores. With cores 0 to 3 allowed, the search
    // thread gets 3 and the others 0 to 2. The search thread is recognised by name, so renaming it
    // ends in "not found", with all threads already on the remaining cores.
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        const bool search = comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "kavrel-search";
        found |= search;
        sched_setaffinity(pid_t(tid.toInt()), sizeof(cpu_set_t), search ? &own : &rest);
    }
    if (!found)
        return "search thread not found";
    return "search thread on cpu " + std::to_string(last) + ", the other threads on the other " +
           std::to_string(CPU_COUNT(&rest));
}

// Empty until placement has been tried. Each outcome gives some text, failures too, so
// receiveRounds tries once and main knows whether there is anything to print.
std::string &placement()
{
    static std::string text;
    return text;
}

// Frames handled one after another with the event loop running between them; with
// `searching`, a combined search starts every 100 ms meanwhile. A search still running when
// the frames are done is waited for outside the timing.
void receiveRounds(benchmark::State &state, bool searching)
{
    setUp();
    if (placement().empty()) {
        run(combined(QStringLiteral("warm"))); // the search thread exists from here on
        placement() = placeSearchThread();
    }
    const QStringList words = keywords(2, 8, 400, 99);
    QRandomGenerator rng(123);
    constexpr int frames = 2000;
    qint64 total = 0;
    g_searches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: a search left over from the previous round must not slow this one, and building
        // the frames is no part of receiving them.
        waitForSearches();
        QList<QVariantMap> data;
        for (int i = 0; i < frames; ++i)
            data.append(incoming(rng));
        g_handled = 0;
        QTimer search;
        int next = 0;
        QObject::connect(&search, &QTimer::timeout, [&] { searchOnce(words.at(next++ % words.size())); });
        state.ResumeTiming();
        if (searching)
            search.start(100);
        for (const QVariantMap &d : std::as_const(data)) {
            // Starts the frame and gives the event loop one pass without waiting for the frame to
            // finish. The loop below waits for those still open.
            handle(d);
            QCoreApplication::processEvents();
        }
        while (g_handled < frames)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        search.stop();
        total += frames;
    }
    waitForSearches();
    // A rate counter is divided by the run's measured real time, pauses left out. Three iterations
    // make 6000 frames, so 2 s of timed work is 3000 frames/s.
    state.counters["rate"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["searches"] = g_searches;
}

// The first rounds fill the caches and are not counted.
void BM_ReceiveWarmUp(benchmark::State &state)
{
    receiveRounds(state, false);
}
// Benchmarks run in the order they are registered, so this one has to stand before BM_ReceivePath.
// Its name does not match the prefix main searches for, which keeps it out of the result.
BENCHMARK(BM_ReceiveWarmUp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReceivePath(benchmark::State &state)
{
    receiveRounds(state, state.range(0) != 0);
}
// Alternating rounds; the summary takes each side's median.
BENCHMARK(BM_ReceivePath)
    ->ArgName("searching")
    ->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Prints as the console reporter does and also keeps the counters. Runs with the same name are
// added to one list, so the five rounds of each BM_ReceivePath side stay separate until value()
// takes their median.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::vector<std::map<std::string, double>>> counters;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Aggregates such as a mean would otherwise count as further measurements, and a
            // failed run has no usable figures.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::map<std::string, double> values;
            for (const auto &[name, counter] : r.counters)
                values[name] = counter.value;
            counters[r.benchmark_name()].push_back(values);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The counter of the runs whose name starts with `prefix`, their median when repeated.
    double value(const std::string &prefix, const char *counter) const
    {
        std::vector<double> all;
        for (const auto &[name, runs] : counters) {
            if (name.rfind(prefix, 0) != 0)
                continue;
            for (const auto &values : runs) {
                const auto it = values.find(counter);
                if (it != values.end())
                    all.push_back(it->second);
            }
        }
        return all.empty() ? -1 : percentile(all, 0.5);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Comes first because buildDir() needs the application object to find the program's folder.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nprofile: %d chats, %d text messages (one chat of %d), Latin and Chinese words\n", kChats, kMessages,
                kBigChat);
    const double median = reporter.value("BM_CombinedSearch/2/8", "median_ms");
    const double p95 = reporter.value("BM_CombinedSearch/2/8", "p95_ms");
    if (median >= 0)
        std::printf("combined search, 2-8 characters: %6.1f ms median, %6.1f ms p95   limit: <= 50 ms median and "
                    "<= 100 ms p95 -> %s\n",
                    median, p95, median <= 50 && p95 <= 100 ? "met" : "NOT met");
    const double one = reporter.value("BM_CombinedSearch/1/1", "median_ms");
    const double oneP95 = reporter.value("BM_CombinedSearch/1/1", "p95_ms");
    // Judged by the 95th percentile, while the chat details below are judged by their median.
    if (one >= 0)
        std::printf("combined search, 1 character:    %6.1f ms median, %6.1f ms p95   limit: <= 300 ms -> %s\n", one,
                    oneP95, oneP95 <= 300 ? "met" : "NOT met");
    const double page = reporter.value("BM_ChatDetailsFirstPage", "median_ms");
    const double pageP95 = reporter.value("BM_ChatDetailsFirstPage", "p95_ms");
    if (page >= 0)
        std::printf("chat details, first page of 50 in a chat of 100,000: %6.1f ms median, %6.1f ms p95   "
                    "limit: <= 30 ms (median) -> %s\n",
                    page, pageP95, page <= 30 ? "met" : "NOT met");
    const double alone = reporter.value("BM_ReceivePath/searching:0", "rate");
    const double busy = reporter.value("BM_ReceivePath/searching:1", "rate");
    if (!placement().empty())
        std::printf("receive path: %s\n", placement().c_str());
    // A positive rate alone also guards the division. 950 frames/s against 1000 prints 95 % and
    // meets the limit; 890 does not.
    if (alone > 0 && busy >= 0)
        std::printf("receive path while a search runs every 100 ms: %6.0f frames/s against %6.0f alone (%.0f %%)   "
                    "limit: >= 90 %% -> %s\n",
                    busy, alone, busy / alone * 100, busy >= alone * 0.9 ? "met" : "NOT met");
    const CorpusProfile &p = profile();
    std::printf("index size: %.1f MB beside the message table's %.1f MB (%.0f %%)\n", p.indexMb, p.tableMb,
                p.tableMb > 0 ? p.indexMb / p.tableMb * 100 : 0);
    if (p.buildSeconds >= 0)
        std::printf("index built in the background for the older file: %.1f s\n", p.buildSeconds);
    else
        std::printf("index build: measured when the profile was made (delete bench_search_profile.db to measure)\n");
    // A missed limit shows only in the printed text, not in the exit code.
    return 0;
}
