// The message engine's hot paths with 2048-bit user keys:
// - receiving: a sealed "chat" frame opened (two RSA decryptions, AES, JSON), handled,
//   stored, acknowledged (sealed, outbox) and shown in the open chat's list model,
//   sustained over thousands of frames, against the raw rate of two RSA decryptions;
// - one catch-up batch of 10,000 messages opened and stored, judged on its wall time, which
//   is split into time on a core, waiting for one and blocked;
// - sending: a text message created, stored, sealed and written;
// - an idle signed-in client with a million stored messages, its channel open to the local
//   service (run as a process of its own) and its own timers running.
// Each figure is printed with its limit beside it.

#include "messaging/ChatLogic.h"
#include "crypto/Envelope.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "messaging/SocketFrame_p.h"
#include "messaging/SocketMessage.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "core/VymEncrypt.h"
#include "CpuClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <QCoroTask>

#ifdef KAVREL_SERVICE_BIN
#include "ServiceFixture.h"
#endif

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

const QString kPeer = QStringLiteral("2");

struct Keys
{
    Crypto::KeyPair pair = Crypto::generateKeyPair(2048);
    EVP_PKEY *parsed = nullptr;
    QByteArray keyBlock, ivBlock;

    Keys()
    {
        BIO *bio = BIO_new_mem_buf(pair.privatePem.constData(), int(pair.privatePem.size()));
        parsed = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        keyBlock = Crypto::rsaEncrypt(pair.publicPem, VymEncrypt::generateRandomString(32).toLatin1());
        ivBlock = Crypto::rsaEncrypt(pair.publicPem, VymEncrypt::generateRandomString(16).toLatin1());
    }
};

Keys &keys()
{
    static Keys k;
    return k;
}

template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// A signed-in user with an empty database and one open chat.
void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("kavrel.*.info=false\nkavrel.*.debug=false"));
    const Keys &k = keys();
    LocalStorage::save(QStringLiteral("token"), QStringLiteral("bench-token"));
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(k.pair.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(k.pair.privatePem));
    Global::instance()->setUserInfo(UserInfo::fromJson(
        {{QStringLiteral("id"), QStringLiteral("bench")}, {QStringLiteral("username"), QStringLiteral("bench")}}));
    ImDb::setUserIdSource([] { return QVariant(QStringLiteral("bench")); });
    run(ImDb::remove());
    run(ImDb::open());
    // The journal setting proposed for ImDb (write-ahead log, no flush per commit), to
    // compare against the current one; the output says which one ran.
    if (qEnvironmentVariableIsSet("KAVREL_BENCH_WAL")) {
        run(ImDb::query(QStringLiteral("PRAGMA journal_mode = WAL")));
        run(ImDb::query(QStringLiteral("PRAGMA synchronous = NORMAL")));
    }
    ChatLogic::hooks().fetchDetails = false;
    ChatLogic::init(QStringLiteral("page"), {.userId = kPeer});
}

// Each frame its own time, one second after the last: the conversation row's update then
// really writes, as it does for real traffic.
QString nextTime()
{
    static QDateTime t(QDate(2024, 5, 1), QTime(12, 0));
    t = t.addSecs(1);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonObject incoming(const QString &uuid, const QString &peer, const QString &time = nextTime())
{
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("user_id"), peer},
            {QStringLiteral("group_id"), QString()},
            {QStringLiteral("send_user_id"), peer},
            {QStringLiteral("quote_id"), QString()},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), QString::fromUtf8("明天下午三点开会，别忘了带上周的报告 👍")},
            {QStringLiteral("time"), time},
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Lina")},
                         {QStringLiteral("avatar"), QStringLiteral("https://example.invalid/a.png")}}},
            {QStringLiteral("remind"), false},
            {QStringLiteral("unread"), true},
            {QStringLiteral("show_nick"), false}};
}

// A frame as the service sends it: the sealed envelope text.
QString sealedFrame(const QString &uuid)
{
    const QString time = nextTime();
    const QJsonObject inner{{QStringLiteral("flag"), QStringLiteral("chat")},
                            {QStringLiteral("data"), incoming(uuid, kPeer, time)},
                            {QStringLiteral("time"), time}};
    const QJsonObject envelope = Envelope::seal(QJsonDocument(inner).toJson(QJsonDocument::Compact),
                                                keys().pair.publicPem);
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

// What the push channel does with a text: opens it with its own frame opening and hands
// the "chat" data on, as its listener does.
QVariantMap openFrame(const QString &text)
{
    bool sealed = false;
    return SocketMessage::fromJson(SocketFrame::open(text, sealed)).dataMap();
}

int g_handled = 0;

QCoro::Task<> handle(QVariantMap data)
{
    co_await ImMessageAction::update(std::move(data));
    ++g_handled;
}

void setRate(benchmark::State &state, double items)
{
    state.counters["rate"] = benchmark::Counter(items, benchmark::Counter::kIsRate);
}

// The raw limit: the two private decryptions every frame needs, with a parsed key.
void BM_RawTwoRsaDecrypts(benchmark::State &state)
{
    Keys &k = keys();
    unsigned char out[512];
    const double cpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        for (const QByteArray *block : {&k.keyBlock, &k.ivBlock}) {
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.parsed, nullptr);
            EVP_PKEY_decrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            size_t outLen = sizeof out;
            if (EVP_PKEY_decrypt(ctx, out, &outLen, reinterpret_cast<const unsigned char *>(block->constData()),
                                 size_t(block->size()))
                <= 0)
                state.SkipWithError("decrypt failed");
            EVP_PKEY_CTX_free(ctx);
            benchmark::DoNotOptimize(out);
        }
    }
    setRate(state, double(state.iterations()));
    state.counters["cpu_us"] = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore) * 1e6 / double(state.iterations());
}
BENCHMARK(BM_RawTwoRsaDecrypts)->UseRealTime();

// Sealed frames in, stored rows and list rows out, the event loop running between frames.
void receiveFrames(benchmark::State &state, int frames)
{
    MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_") + kPeer);
    qint64 total = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QStringList texts;
        for (int i = 0; i < frames; ++i)
            texts << sealedFrame(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const int expected = list->count() + frames;
        g_handled = 0;
        state.ResumeTiming();
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);

        for (const QString &text : std::as_const(texts)) {
            handle(openFrame(text));
            QCoreApplication::processEvents();
        }
        while (g_handled < frames || list->count() < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        total += frames;
    }
    setRate(state, double(total));
    state.counters["cpu_us"] = total > 0 ? cpu * 1e6 / double(total) : 0;
}

void BM_ReceivePath(benchmark::State &state)
{
    setUp();
    receiveFrames(state, int(state.range(0)));
}
BENCHMARK(BM_ReceivePath)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One catch-up reply of 10,000 messages over 200 conversations: opened, then stored.
void BM_CatchUpBatch(benchmark::State &state)
{
    setUp();
    const int items = int(state.range(0));
    double cpu = 0, queued = 0, elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QJsonArray batch;
        for (int i = 0; i < items; ++i)
            batch.append(incoming(QUuid::createUuid().toString(QUuid::WithoutBraces), QString::number(1000 + i % 200)));
        const QJsonObject reply = Envelope::seal(QJsonDocument(batch).toJson(QJsonDocument::Compact),
                                                 keys().pair.publicPem);
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double queuedBefore = runQueueSeconds();

        const QString key = VymEncrypt::privateDecode(reply.value(QStringLiteral("key")).toString());
        const QString iv = VymEncrypt::privateDecode(reply.value(QStringLiteral("iv")).toString());
        const QString inner = VymEncrypt::aesDecode(reply.value(QStringLiteral("encrypted")).toString(), iv, key);
        const QVariantList list = QJsonDocument::fromJson(inner.toUtf8()).array().toVariantList();
        if (!run(ImMessageAction::storeOfflineBatch(list)))
            state.SkipWithError("the batch was not stored");
        cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        queued += runQueueSeconds() - queuedBefore;
        elapsed += double(wall.nsecsElapsed()) / 1e9;
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["seconds"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Where the wall time went: on a core, waiting for one, or blocked (the flushes).
    state.counters["cpu_s"] = cpu / n;
    state.counters["queued_s"] = queued / n;
    state.counters["blocked_s"] = (elapsed - cpu - queued) / n;
}
BENCHMARK(BM_CatchUpBatch)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Text messages created, stored, sealed and written (no socket: the frame is dropped
// after sealing, as the channel does while offline).
void BM_SendPath(benchmark::State &state)
{
    setUp();
    const int messages = int(state.range(0));
    const Conversation chat =
        Conversation::named({{QStringLiteral("user_id"), kPeer}, {QStringLiteral("name"), QStringLiteral("Lina")}});
    qint64 total = 0;
    for (auto _ : state) {
        int done = 0;
        auto one = [&done](Message m, std::optional<Conversation> c) -> QCoro::Task<> {
            co_await ImMessageAction::send(std::move(m), std::move(c));
            ++done;
        };
        for (int i = 0; i < messages; ++i) {
            Message m;
            m.content = QStringLiteral("hello %1").arg(i);
            m.action = MessageAction::send;
            one(m, chat);
            QCoreApplication::processEvents();
        }
        while (done < messages)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        total += messages;
    }
    setRate(state, double(total));
}
BENCHMARK(BM_SendPath)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One frame at a time, the loop idle between: from its arrival to its stored row and
// its row in the open chat's list.
void BM_LoneFrameLatency(benchmark::State &state)
{
    setUp();
    MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_") + kPeer);
    QList<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = sealedFrame(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const int expected = list->count() + 1;
        g_handled = 0;
        // Whatever the last frame left queued (list reloads) settles first.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        handle(openFrame(text));
        while (g_handled < 1 || list->count() < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ms.append(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.isEmpty() ? 0 : ms.at(ms.size() / 2);
}
BENCHMARK(BM_LoneFrameLatency)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Rows straight into the file: `conversations` one-to-one chats and messages spread
// over them until the message table holds `messages` rows, no more: the rows the earlier
// benches left go first, and history beyond the count. SQLite makes the rows itself, in
// one transaction, so a million take seconds, not the engine's path.
void fillHistory(int conversations, qint64 messages)
{
    static bool chatsMade = false;
    if (!chatsMade) {
        chatsMade = true;
        QList<QVariantList> chats;
        for (int i = 0; i < conversations; ++i) {
            const QString peer = QString::number(100000 + i);
            chats.append({QStringLiteral("_") + peer, peer, QString(), QStringLiteral("Peer %1").arg(i), nextTime()});
        }
        run(ImDb::insertRows(QStringLiteral(
                                 "INSERT OR IGNORE INTO chat_list (uuid, user_id, group_id, title, updated_at) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                             chats));
    }
    const auto count = [](const char *sql) {
        return run(ImDb::query(QString::fromLatin1(sql))).value(0).value("n").toLongLong();
    };
    run(ImDb::query(QStringLiteral("DELETE FROM message_list WHERE uuid NOT LIKE 'history-%'")));
    run(ImDb::query(QStringLiteral("DELETE FROM message_list WHERE CAST(substr(uuid, 9) AS INTEGER) >= ?"),
                    {messages}));
    // The history rows are history-0 up to one less than their count.
    const qint64 have = count("SELECT COUNT(*) AS n FROM message_list");
    if (have >= messages)
        return;
    // Older than every frame the benches send (their times start in May 2024).
    const QString sql = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?2) "
        "INSERT INTO message_list (user_id, group_id, send_user_id, uuid, content, msg_type, action, status, time, created_at) "
        "SELECT CAST(100000 + i % ?3 AS TEXT), '', CASE WHEN i % 3 THEN CAST(100000 + i % ?3 AS TEXT) ELSE '' END, "
        "'history-' || i, 'history ' || i, 'text', CASE WHEN i % 3 THEN 'receive' ELSE 'send' END, 3, "
        "datetime('2024-01-01', '+' || i || ' seconds'), datetime('2024-01-01', '+' || i || ' seconds') FROM n");
    const QList<QVariantList> args{{have, messages, conversations}};
    const auto results = run(ImDb::updateRows(sql, args));
    if (results.isEmpty() || !results.first().ok)
        std::fprintf(stderr, "filling the history failed\n");
    const qint64 now = count("SELECT COUNT(*) AS n FROM message_list");
    if (now != messages)
        std::fprintf(stderr, "the history holds %lld rows, not %lld\n", static_cast<long long>(now),
                     static_cast<long long>(messages));
}

// The receive path again over a database of 2,000 conversations and a growing history.
void BM_ReceiveWithHistory(benchmark::State &state)
{
    setUp();
    fillHistory(2000, state.range(0));
    receiveFrames(state, 2000);
}
BENCHMARK(BM_ReceiveWithHistory)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("stored")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef KAVREL_SERVICE_BIN
// The local service in a process of its own, so the idle figure holds only the client's
// CPU time; stopped with the bench.
struct ServiceProcess
{
    QTemporaryDir dir;
    QProcess process;
    ServiceFixture fixture;

    bool start()
    {
        process.setProgram(QStringLiteral(KAVREL_SERVICE_BIN));
        process.setArguments({QStringLiteral("--data"), dir.path(), QStringLiteral("--seed"),
                              ServiceFixture::demoSeedPath(), QStringLiteral("--reset")});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start();
        const QString endpoint = dir.filePath(QStringLiteral("endpoint.json"));
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(endpoint) && process.state() != QProcess::NotRunning && t.elapsed() < 20000)
            process.waitForFinished(50);
        return QFile::exists(endpoint) && fixture.attach(endpoint);
    }

    ~ServiceProcess()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

// An idle signed-in client with the largest history, as a session runs it: the channel
// open to the service (its pings answered, the liveness check every 5 s) and the engine's
// 5-second tick (the retry check and the catch-up request); the process's CPU time over
// the window.
void BM_IdleWithHistory(benchmark::State &state)
{
    setUp();
    fillHistory(2000, 1000000);
    // The send bench's messages were never acknowledged (there was no service): they count
    // as delivered here, so the window measures an idle client, not one resending thousands.
    run(ImDb::query(QStringLiteral("UPDATE message_list SET status=1 WHERE status=0")));
    ServiceProcess service;
    if (!service.start()) {
        state.SkipWithError("the local service did not start");
        return;
    }
    service.fixture.useForClient();
    // The service's CA joins the trusted ones, as the application's start installs its own.
    MyHttpOverrides::install();
    // The headers every request carries; the service refuses requests without them.
    Global::instance()->setSystemInfo(SystemInfo::fromMap({{QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                       {QStringLiteral("app_build"), QStringLiteral("1")},
                                       {QStringLiteral("system"), QStringLiteral("linux")},
                                       {QStringLiteral("device_name"), QStringLiteral("bench")}}));
    ServiceClient rest(service.fixture);
    const ServiceSession alice = rest.login(QStringLiteral("alice"), QStringLiteral("demo1234"));
    if (!alice.isValid()) {
        state.SkipWithError("no sign-in at the local service");
        return;
    }
    // The service's user with the bench's database: the history stays where it was filled.
    VymEncrypt::clearUserPem();
    LocalStorage::save(QStringLiteral("token"), alice.token);
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(alice.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(alice.privatePem));
    Global::instance()->setUserInfo(UserInfo::fromJson(alice.user.toVariantMap()));
    SubscribeAction::init();
    run(ImMessageAction::init());
    Global::instance()->setAppStatus(Global::Connecting);
    SocketService::startSocket();
    QElapsedTimer started;
    started.start();
    while (!(SocketService::isOpen() && Global::instance()->appStatus() == Global::Normal) && started.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!SocketService::isOpen() || Global::instance()->appStatus() != Global::Normal) {
        state.SkipWithError("the channel did not open");
        return;
    }
    const int seconds = qEnvironmentVariableIntValue("KAVREL_BENCH_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("KAVREL_BENCH_IDLE_SECONDS")
                            : 60;
    double share = 0;
    double lastPingAgo = -1;
    for (auto _ : state) {
        // Sleeps in the event loop until the window ends (processEvents with a time limit
        // returns at once when nothing is queued, which would spin).
        const QDateTime pingBefore = SocketService::lastPingTime();
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        QEventLoop idle;
        QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        share = cpu / (double(wall.nsecsElapsed()) / 1e9);
        // Pings came through the window: the last is newer than the one before it began and
        // at most one ping interval (5 s) and a margin old.
        const QDateTime last = SocketService::lastPingTime();
        lastPingAgo = last.isValid() ? double(last.msecsTo(QDateTime::currentDateTime())) / 1000 : -1;
        if (last == pingBefore)
            lastPingAgo = -1;
    }
    state.counters["core_percent"] = share * 100;
    state.counters["last_ping_s"] = lastPingAgo;
    state.counters["open"] = SocketService::isOpen() && ImMessageAction::isRetryTimerActive() ? 1 : 0;
    ImMessageAction::dispose();
    SocketService::closedByUser = true;
    run(SocketService::close());
}
#else
void BM_IdleWithHistory(benchmark::State &state)
{
    state.SkipWithError("built without the local service and its clients (KAVREL_BUILD_TESTS)");
}
#endif
BENCHMARK(BM_IdleWithHistory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::map<std::string, double>> counters;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            for (const auto &[name, counter] : r.counters)
                counters[r.benchmark_name()][name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double value(const std::string &prefix, const char *counter) const
    {
        for (const auto &[name, values] : counters) {
            if (name.rfind(prefix, 0) == 0) {
                const auto it = values.find(counter);
                if (it != values.end())
                    return it->second;
            }
        }
        return -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double raw = reporter.value("BM_RawTwoRsaDecrypts", "rate");
    const double receive = reporter.value("BM_ReceivePath", "rate");
    const double catchUp = reporter.value("BM_CatchUpBatch", "seconds");
    const double send = reporter.value("BM_SendPath", "rate");
    std::printf("\ndatabase journal: %s\n", qEnvironmentVariableIsSet("KAVREL_BENCH_WAL")
                                                ? "write-ahead log, synchronous=NORMAL (KAVREL_BENCH_WAL)"
                                                : "as ImDb opens it");
    if (receive >= 0 && raw > 0) {
        const double limit = std::max(1000.0, raw * 0.6);
        std::printf(
            "receive path:   %8.0f frames/s   limit: >= 1000/s and >= 60 %% of the raw limit (raw %.0f/s, 60 %% %.0f/s) -> %s\n",
            receive, raw, raw * 0.6, receive >= limit ? "met" : "NOT met");
        // The same comparison in CPU time, all threads of the process counted: what the
        // rates would be on a core of its own.
        const double receiveCpu = reporter.value("BM_ReceivePath", "cpu_us");
        const double rawCpu = reporter.value("BM_RawTwoRsaDecrypts", "cpu_us");
        if (receiveCpu > 0 && rawCpu > 0)
            std::printf(
                "  in CPU time:  %8.0f us a frame (%.0f frames per CPU second), two decrypts %.0f us (%.0f/s): %.0f %%\n",
                receiveCpu, 1e6 / receiveCpu, rawCpu, 1e6 / rawCpu, rawCpu / receiveCpu * 100);
    }
    const double latency = reporter.value("BM_LoneFrameLatency", "median_ms");
    if (latency >= 0)
        std::printf("lone frame:     %8.2f ms median, arrival to stored row and list row   limit: < 5 ms -> %s\n",
                    latency, latency < 5 ? "met" : "NOT met");
    for (const char *stored : {"10000", "100000", "1000000"}) {
        const double rate = reporter.value(std::string("BM_ReceiveWithHistory/stored:") + stored + "/", "rate");
        if (rate >= 0 && receive > 0)
            std::printf(
                "receive, 2,000 conversations, %7s stored: %6.0f frames/s (%.0f %% of the empty figure)   "
                "limit: within 20 %% -> %s\n",
                stored, rate, rate / receive * 100, rate >= receive * 0.8 ? "met" : "NOT met");
    }
    const double idle = reporter.value("BM_IdleWithHistory", "core_percent");
    if (idle >= 0) {
        // A window in which the channel dropped or no ping came measured no idle session.
        const double lastPing = reporter.value("BM_IdleWithHistory", "last_ping_s");
        const bool live = reporter.value("BM_IdleWithHistory", "open") > 0 && lastPing >= 0 && lastPing < 8;
        std::printf("idle, 1,000,000 stored: %.3f %% of a core (channel open to the local service and pinged, "
                    "liveness check, retry check and catch-up every 5 s%s)   limit: < 0.2 %% -> %s\n",
                    idle, live ? "" : "; NO live session through the window", live && idle < 0.2 ? "met" : "NOT met");
    }
    if (catchUp >= 0) {
        // Judged on the wall time, what the user waits. The split beside it tells a slow run
        // on a crowded core from slow work (the waits of all threads are summed, so they can
        // add up to more than one thread's share of the wall time).
        const double queued = reporter.value("BM_CatchUpBatch", "queued_s");
        std::printf("catch-up batch: %8.3f s wall for 10,000 messages   limit: < 1 s -> %s\n", catchUp,
                    catchUp < 1 ? "met" : "NOT met");
        std::printf("  of which:     %8.3f s on a core, %.3f s waiting for a core, %.3f s blocked (flushes)\n",
                    reporter.value("BM_CatchUpBatch", "cpu_s"), queued, reporter.value("BM_CatchUpBatch", "blocked_s"));
    }
    if (send >= 0)
        std::printf("send path:      %8.0f messages/s   limit: >= 2000/s -> %s\n", send,
                    send >= 2000 ? "met" : "NOT met");
    return 0;
}
