// The per-user database under load: the conversation list over many stored messages, and a
// page of a long chat. Each is measured at full size and at a tenth of it, so the figures
// show how the cost grows. Goals: the list under 20 ms at full size; a page under 5 ms at
// any size, flat in the chat's length.

#include "messaging/model/ChatModel.h"
#include "messaging/db/ImDb.h"
#include "messaging/db/SearchIndex.h"
#include "messaging/ImMessageAction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>
#include <map>

namespace {

struct Dataset
{
    int chats;
    int messages;
    int bigChat;  // messages in the one-to-one chat "_1"
    int bigGroup; // messages in the group chat "1_"
};

// Index 0: a tenth of the full size; 1: full size.
const Dataset kSizes[] = {{200, 20'000, 10'000, 5'000}, {2'000, 200'000, 100'000, 50'000}};

QString g_userId;
std::map<int, QString> g_built; // size index -> user id of its file

QString dbPath(const QString &userId)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("im_user_%1.db").arg(userId));
}

// Runs a task to its end; a failure ends the run loudly (a throwing task would otherwise
// leave waitFor's event loop running for ever).
template<typename T>
QCoro::Task<T> orAbort(QCoro::Task<T> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        std::abort();
    }
}

template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(orAbort(std::move(task)));
}

QCoro::Task<> orAbortVoid(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        std::abort();
    }
}

void await(QCoro::Task<> task)
{
    QCoro::waitFor(orAbortVoid(std::move(task)));
}

QString timeText(qint64 secondsFromStart)
{
    static const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    return start.addSecs(secondsFromStart).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench data: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

void bindText(sqlite3_stmt *stmt, int index, const QByteArray &text)
{
    sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Chat i: i < chats/4 are groups "<i>_", the rest one-to-one "_<i>". Chat 1 exists in both
// forms: "1_" is the big group, "_1" the big one-to-one chat (index chats/4 + 1 is "_1").
void fill(const QString &path, const Dataset &size)
{
    sqlite3 *db = nullptr;
    check(db, sqlite3_open(QFile::encodeName(path).constData(), &db));
    // The message table's triggers keep the chat-record index.
    SearchIndex::registerTokenizer(db);
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));

    const int groups = size.chats / 4;
    sqlite3_stmt *chat = nullptr;
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO chat_list (uuid, user_id, group_id, title, chat_type, remind, is_top, "
                                 "updated_at, refreshed_at) VALUES (?,?,?,?,?,?,?,?,?)",
                                 -1, &chat, nullptr));
    sqlite3_stmt *member = nullptr;
    check(db, sqlite3_prepare_v2(db, "INSERT INTO group_chat_user (flag, group_id, user_id, name) VALUES (?,?,?,?)", -1,
                                 &member, nullptr));
    // Everything before the last 2 % of the timeline has been seen.
    const QByteArray seenUpTo = timeText(qint64(size.messages) * 98 / 100).toUtf8();
    for (int i = 1; i <= size.chats; ++i) {
        const bool group = i <= groups;
        const QByteArray id = QByteArray::number(group ? i : i - groups);
        bindText(chat, 1, group ? id + "_" : "_" + id);
        bindText(chat, 2, group ? QByteArray() : id);
        bindText(chat, 3, group ? id : QByteArray());
        bindText(chat, 4, "Chat " + QByteArray::number(i));
        bindText(chat, 5, group ? "group" : "chat");
        sqlite3_bind_int(chat, 6, i % 5 != 0);
        sqlite3_bind_int(chat, 7, i % 100 == 0);
        bindText(chat, 8, timeText(i).toUtf8());
        bindText(chat, 9, seenUpTo);
        check(db, sqlite3_step(chat));
        sqlite3_reset(chat);
        for (int m = 0; group && m < 5; ++m) {
            const QByteArray user = QByteArray::number(10'000 + m);
            bindText(member, 1, id + "_" + user);
            bindText(member, 2, id);
            bindText(member, 3, user);
            bindText(member, 4, "Member " + user);
            check(db, sqlite3_step(member));
            sqlite3_reset(member);
        }
    }

    sqlite3_stmt *message = nullptr;
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO message_list (uuid, send_user_id, group_id, user_id, content, time, "
                                 "msg_type, action, status, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)",
                                 -1, &message, nullptr));
    int bigChat = 0, bigGroup = 0, others = 0;
    for (int n = 0; n < size.messages; ++n) {
        // The two big chats take their share spread over the whole timeline.
        bool toBigChat = qint64(bigChat) * size.messages < qint64(n) * size.bigChat;
        bool toBigGroup = !toBigChat && qint64(bigGroup) * size.messages < qint64(n) * size.bigGroup;
        int groupId = 0, userId = 0;
        if (toBigChat) {
            userId = 1;
            ++bigChat;
        } else if (toBigGroup) {
            groupId = 1;
            ++bigGroup;
        } else {
            // Any other chat, round robin; the big ones keep exactly their share.
            const int pick = others++ % size.chats;
            if (pick < groups)
                groupId = qMax(2, pick + 1);
            else
                userId = qMax(2, pick - groups + 1);
        }
        const bool received = n % 2 == 0;
        const QByteArray when = timeText(n).toUtf8();
        bindText(message, 1, "m" + QByteArray::number(n));
        bindText(message, 2,
                 !received ? QByteArray("")
                 : groupId ? QByteArray::number(10'000 + n % 5)
                           : QByteArray::number(userId));
        bindText(message, 3, groupId ? QByteArray::number(groupId) : QByteArray(""));
        bindText(message, 4, groupId ? QByteArray("") : QByteArray::number(userId));
        bindText(message, 5, "message text number " + QByteArray::number(n));
        bindText(message, 6, when);
        bindText(message, 7, "text");
        bindText(message, 8, received ? "receive" : "send");
        sqlite3_bind_int(message, 9, received ? (n % 3 == 0 ? 2 : 3) : 1);
        bindText(message, 10, when);
        check(db, sqlite3_step(message));
        sqlite3_reset(message);
    }
    sqlite3_finalize(chat);
    sqlite3_finalize(member);
    sqlite3_finalize(message);
    // The messages the triggers noted go into the chat-record index, as the writer does.
    for (const QString &sql : SearchIndex::flushStatements())
        check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

// Opens the file of that size, building it on first use.
void useSize(int index)
{
    auto it = g_built.find(index);
    if (it == g_built.end()) {
        const QString userId = QStringLiteral("bench_%1").arg(index);
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(dbPath(userId) + QLatin1String(suffix));
        g_userId = userId;
        await(ImDb::open()); // the schema
        await(ImDb::close());
        QElapsedTimer timer;
        timer.start();
        fill(dbPath(userId), kSizes[index]);
        std::fprintf(stderr, "built %d chats / %d messages in %lld ms\n", kSizes[index].chats, kSizes[index].messages,
                     timer.elapsed());
        it = g_built.emplace(index, userId).first;
    }
    g_userId = it->second;
    await(ImDb::open());
}

QString sizeLabel(int index)
{
    const Dataset &d = kSizes[index];
    return QStringLiteral("%1 chats / %2 messages").arg(d.chats).arg(d.messages);
}

void setGoal(benchmark::State &state, const QString &goal, const QString &what)
{
    state.SetLabel((goal + QStringLiteral(" | ") + what).toStdString());
}

void BM_ChatModelGetList(benchmark::State &state)
{
    const int index = int(state.range(0));
    useSize(index);
    const ChatModel chats;
    qsizetype rows = 0;
    for (auto _ : state)
        rows = await(chats.getList()).size();
    state.counters["rows"] = double(rows);
    setGoal(state, QStringLiteral("every map built anew, no goal"), sizeLabel(index));
}
BENCHMARK(BM_ChatModelGetList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The whole reload: query, maps, the row-by-row merge into the list model, the badge.
void BM_QueryChatList(benchmark::State &state)
{
    const int index = int(state.range(0));
    useSize(index);
    for (auto _ : state)
        await(ImMessageAction::queryChatList());
    state.counters["badge"] = ImMessageAction::chatBadge();
    setGoal(state, index == 1 ? QStringLiteral("goal < 20 ms") : QStringLiteral("(tenth size)"), sizeLabel(index));
}
BENCHMARK(BM_QueryChatList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// What the list does in use: one message stored in some conversation, then the reload
// (which moves that conversation to the top).
void BM_QueryChatList_AfterMessage(benchmark::State &state)
{
    const int index = int(state.range(0));
    useSize(index);
    const int oneToOne = kSizes[index].chats - kSizes[index].chats / 4;
    await(ImMessageAction::queryChatList());
    static qint64 n = 0; // the benchmark runs this function more than once on the same file
    for (auto _ : state) {
        state.PauseTiming();
        const QString user = QString::number(2 + n % (oneToOne - 1));
        const QString key = QStringLiteral("bench_new_%1_%2").arg(index).arg(n++);
        const QVariantMap message{{QStringLiteral("uuid"), key},
                                  {QStringLiteral("group_id"), QString()},
                                  {QStringLiteral("user_id"), user},
                                  {QStringLiteral("send_user_id"), user},
                                  {QStringLiteral("status"), 2},
                                  {QStringLiteral("msg_type"), QStringLiteral("text")},
                                  {QStringLiteral("content"), QStringLiteral("new message")},
                                  {QStringLiteral("time"), timeText(kSizes[index].messages + n)},
                                  {QStringLiteral("created_at"), timeText(kSizes[index].messages + n)}};
        await(ImDb::insert(QStringLiteral("message_list"), message));
        state.ResumeTiming();
        await(ImMessageAction::queryChatList());
    }
    setGoal(state, index == 1 ? QStringLiteral("goal < 20 ms") : QStringLiteral("(tenth size)"), sizeLabel(index));
}
BENCHMARK(BM_QueryChatList_AfterMessage)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Pages of a long chat: the newest 40, and 40 from the middle of its history.
void page(benchmark::State &state, const QVariantMap &chat, int length, bool middle)
{
    const int index = int(state.range(0));
    useSize(index);
    qint64 before = 0;
    if (middle) {
        const bool group = !chat.value(QStringLiteral("group_id")).toString().isEmpty();
        const DbRows mid = await(ImDb::query(
            group ? QStringLiteral("SELECT id FROM message_list WHERE group_id=? ORDER BY id LIMIT 1 OFFSET ?")
                  : QStringLiteral(
                      "SELECT id FROM message_list WHERE group_id='' AND user_id=? ORDER BY id LIMIT 1 OFFSET ?"),
            {chat.value(group ? QStringLiteral("group_id") : QStringLiteral("user_id")), length / 2}));
        before = mid.value(0).value(QStringLiteral("id")).toLongLong();
    }
    qsizetype rows = 0;
    for (auto _ : state)
        rows = await(ImMessageAction::queryMessagePage(Conversation::named(chat), before)).size();
    state.counters["rows"] = double(rows);
    setGoal(state, QStringLiteral("goal < 5 ms"), QStringLiteral("chat of %1 messages").arg(length));
}

const QVariantMap kBigChat{{QStringLiteral("user_id"), QStringLiteral("1")}, {QStringLiteral("group_id"), QString()}};
const QVariantMap kBigGroup{{QStringLiteral("user_id"), QString()}, {QStringLiteral("group_id"), QStringLiteral("1")}};

void BM_FirstPage_OneToOne(benchmark::State &state)
{
    page(state, kBigChat, kSizes[state.range(0)].bigChat, false);
}
BENCHMARK(BM_FirstPage_OneToOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FirstPage_Group(benchmark::State &state)
{
    page(state, kBigGroup, kSizes[state.range(0)].bigGroup, false);
}
BENCHMARK(BM_FirstPage_Group)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MiddlePage_OneToOne(benchmark::State &state)
{
    page(state, kBigChat, kSizes[state.range(0)].bigChat, true);
}
BENCHMARK(BM_MiddlePage_OneToOne)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Keeps each run's real time, so that the goals can be printed after the table.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> realMs;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                realMs[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double value(const std::string &prefix) const
    {
        for (const auto &[name, ms] : realMs) {
            if (name.rfind(prefix, 0) == 0)
                return ms;
        }
        return -1;
    }
};

void printGoal(const SummaryReporter &reporter, const char *name, const std::string &prefix, double limitMs)
{
    const double ms = reporter.value(prefix);
    if (ms >= 0)
        std::printf("%s: %.2f ms  limit: < %.0f ms -> %s\n", name, ms, limitMs, ms < limitMs ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    ImDb::setUserIdSource([] { return QVariant(g_userId); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    printGoal(reporter, "list reload, full size", "BM_QueryChatList/1/", 20);
    printGoal(reporter, "reload after a new message, full size", "BM_QueryChatList_AfterMessage/1/", 20);
    // A page keeps its goal at both sizes.
    for (const char *size : {"0", "1"}) {
        const std::string tail = std::string("/") + size + "/";
        const char *const label = size[0] == '0' ? "tenth size" : "full size";
        printGoal(reporter, ("first page, one-to-one chat, " + std::string(label)).c_str(), "BM_FirstPage_OneToOne" + tail, 5);
        printGoal(reporter, ("first page, group chat, " + std::string(label)).c_str(), "BM_FirstPage_Group" + tail, 5);
        printGoal(reporter, ("middle page, one-to-one chat, " + std::string(label)).c_str(), "BM_MiddlePage_OneToOne" + tail, 5);
    }
    await(ImDb::close());
    for (const auto &[index, userId] : g_built) {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(dbPath(userId) + QLatin1String(suffix));
    }
    return 0;
}
