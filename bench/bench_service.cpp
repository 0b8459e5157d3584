// One-to-one messages routed by the local service between two connected users: bob
// sends a burst over his socket, the service stores and queues each one, pushes it to
// alice, and alice acknowledges every message she opens (which takes it out of her
// queue). The service runs on its own thread; alice opens frames on a thread pool so
// the clients are not what is measured. The same burst with the state in memory only
// and with the SQLite database (WAL, synchronous=FULL) is printed side by side, with
// what the envelope work allows on the cores the run may use: the openings alone, the
// openings and sealings, and the openings measured on all those cores at once (a busy
// or shared machine gives less than one core's figure times the cores).

#include "crypto/Crypto.h"
#include "crypto/Envelope.h"
#include "LocalService.h"
#include "core/VymEncrypt.h"
#include "CpuClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <map>
#include <string>

namespace {

// KAVREL_BENCH_BURST overrides the size of the burst.
const int kBurst = qEnvironmentVariableIsSet("KAVREL_BENCH_BURST") ? qEnvironmentVariableIntValue("KAVREL_BENCH_BURST")
                                                                   : 4000;

struct Session
{
    QString token;
    QString userId;
    QByteArray publicPem, privatePem;
};

struct Bench
{
    QTemporaryDir dir;
    QThread thread;
    QObject home;
    Service::LocalService *service = nullptr;
    QString baseUrl, socketUrl;
    QSslConfiguration ssl;
    QByteArray servicePem;

    explicit Bench(bool persist)
    {
        thread.start();
        home.moveToThread(&thread);
        Service::LocalService::Options o;
        o.dataDir = dir.path();
        o.seedFile = QStringLiteral(KAVREL_DEMO_SEED);
        o.quiet = true;
        o.persist = persist;
        o.seedMessages = false; // queues start empty
        o.reset = true;
        o.pingIntervalMs = 60000;
        bool ok = false;
        // Made on its thread, so its timers and sockets live there.
        QMetaObject::invokeMethod(
            &home,
            [&] {
                service = new Service::LocalService;
                ok = service->start(o);
            },
            Qt::BlockingQueuedConnection);
        if (!ok)
            qFatal("the service did not start");
        baseUrl = service->baseUrl();
        socketUrl = service->socketUrl();
        ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificate(service->caCertificate());
        servicePem = service->publicKeyPem();
    }
    ~Bench()
    {
        QMetaObject::invokeMethod(
            &home, [this] { delete service; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    Session login(const QString &name)
    {
        QNetworkAccessManager nam;
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        auto field = [&](const char *key, const QString &value) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(key)));
            part.setBody(value.toUtf8());
            multi->append(part);
        };
        auto secret = [&](const QString &plain) {
            return QString::fromLatin1(Crypto::rsaEncrypt(servicePem, plain.toUtf8()).toBase64());
        };
        field("username", name);
        field("password", secret(QStringLiteral("demo1234")));
        field("device_id", secret(QString()));
        field("push_token", secret(QString()));
        QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/api/v1/user/login")));
        request.setSslConfiguration(ssl);
        request.setRawHeader("X-Requested-With", "XMLHttpRequest");
        request.setRawHeader("version", "1.0.0");
        request.setRawHeader("build", "1");
        request.setRawHeader("system", "windows");
        request.setRawHeader("DeviceName", "bench");
        QNetworkReply *reply = nam.post(request, multi);
        multi->setParent(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject data =
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
        reply->deleteLater();
        Session s;
        s.token = data.value(QStringLiteral("token")).toString();
        s.publicPem = data.value(QStringLiteral("public_key")).toString().toLatin1();
        s.privatePem = data.value(QStringLiteral("private_key")).toString().toLatin1();
        s.userId = data.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        return s;
    }
};

class Client
{
public:
    Client(Bench &b, Session s) : m_session(std::move(s))
    {
        QNetworkRequest request{QUrl(b.socketUrl)};
        request.setRawHeader("token", m_session.token.toUtf8());
        socket.setSslConfiguration(b.ssl);
        socket.open(request);
        QEventLoop loop;
        QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    void send(const QJsonObject &data, const QString &flag = QStringLiteral("chat"))
    {
        socket.sendTextMessage(seal(m_session, data, flag));
    }

    // The text of a sealed frame; safe on any thread.
    static QString seal(const Session &session, const QJsonObject &data, const QString &flag = QStringLiteral("chat"))
    {
        const QJsonObject inner{{QStringLiteral("flag"), flag},
                                {QStringLiteral("data"), data},
                                {QStringLiteral("time"), QStringLiteral("2024-01-01 00:00:00")}};
        const QJsonObject envelope = Envelope::seal(QJsonDocument(inner).toJson(QJsonDocument::Compact),
                                                    session.publicPem,
                                                    {{QStringLiteral("token"), session.token},
                                                     {QStringLiteral("lang"), QStringLiteral("en")}});
        return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    }

    const Session &session() const { return m_session; }
    QWebSocket socket;

private:
    Session m_session;
};

// The receiver's crypto runs at the priority the service gives its own pool, below the
// threads that move the frames.
void lowerWorkerPriority()
{
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto tid = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, std::min(current + 5, 19));
#endif
}

// Opens a sealed frame; the inner frame or an empty object.
QJsonObject openFrame(const QString &text, const QByteArray &privatePem)
{
    try {
        const QJsonObject outer = QJsonDocument::fromJson(text.toUtf8()).object();
        return QJsonDocument::fromJson(Envelope::open(outer, privatePem)).object();
    } catch (const std::exception &) {
        return {};
    }
}

// KAVREL_BENCH_PERF_CTL names the control fifo of `perf record -D -1 --control=fifo:...`:
// the profile then covers the timed part of the routed burst only.
void perfCtl(const char *cmd)
{
    static FILE *ctl = qEnvironmentVariableIsSet("KAVREL_BENCH_PERF_CTL")
                           ? std::fopen(qgetenv("KAVREL_BENCH_PERF_CTL").constData(), "w")
                           : nullptr;
    if (ctl) {
        std::fprintf(ctl, "%s\n", cmd);
        std::fflush(ctl);
    }
}

void BM_RoutedOneToOne(benchmark::State &state)
{
    const bool persist = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b(persist);
        Client alice(b, b.login(QStringLiteral("alice")));
        Client bob(b, b.login(QStringLiteral("bob")));
        alice.send(QJsonObject{{QStringLiteral("name"), QStringLiteral("chat")}}, QStringLiteral("subscribe"));
        bob.send(QJsonObject{{QStringLiteral("name"), QStringLiteral("chat")}}, QStringLiteral("subscribe"));
        QThread::msleep(300);
        QCoreApplication::processEvents();

        int received = 0;
        QEventLoop done;
        const Session aliceSession = alice.session();
        // Alice opens each push and seals her acknowledgement on the pool; the socket
        // thread only sends it.
        QObject::connect(&alice.socket, &QWebSocket::textMessageReceived, &alice.socket, [&](const QString &text) {
            if (text == QLatin1String("ping"))
                return;
            QtConcurrent::run([text, aliceSession] {
                lowerWorkerPriority();
                const QJsonObject data =
                    openFrame(text, aliceSession.privatePem).value(QStringLiteral("data")).toObject();
                const QString type = data.value(QStringLiteral("type")).toString();
                if (type != QLatin1String("text"))
                    return QString();
                return Client::seal(aliceSession, {{QStringLiteral("action"), QStringLiteral("received")},
                                                   {QStringLiteral("uuid"), data.value(QStringLiteral("uuid"))},
                                                   {QStringLiteral("type"), type}});
            }).then(&alice.socket, [&](const QString &ack) {
                if (ack.isEmpty())
                    return;
                alice.socket.sendTextMessage(ack);
                if (++received == kBurst)
                    done.quit();
            });
        });
        QList<QJsonObject> messages;
        for (int i = 0; i < kBurst; ++i)
            messages << QJsonObject{{QStringLiteral("action"), QStringLiteral("send")},
                                    {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                    {QStringLiteral("user_id"), alice.session().userId},
                                    {QStringLiteral("group_id"), QString()},
                                    {QStringLiteral("type"), QStringLiteral("text")},
                                    {QStringLiteral("data"), QStringLiteral("message %1").arg(i)}};
        state.ResumeTiming();

        QElapsedTimer clock;
        perfCtl("enable");
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        clock.start();
        // KAVREL_BENCH_TIMELINE: the messages alice has acknowledged, every 250 ms.
        QTimer tick;
        if (qEnvironmentVariableIsSet("KAVREL_BENCH_TIMELINE")) {
            QObject::connect(&tick, &QTimer::timeout,
                             [&] { std::fprintf(stderr, "%lld %d\n", clock.elapsed(), received); });
            tick.start(250);
        }
        for (const QJsonObject &m : std::as_const(messages))
            bob.send(m);
        QTimer::singleShot(120000, &done, &QEventLoop::quit);
        done.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double cpuAfter = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        perfCtl("disable");

        if (received < kBurst) {
            state.SkipWithError("not every message arrived");
            break;
        }
        state.PauseTiming();
        state.counters["rate"] = received / seconds;
        state.counters["received"] = received;
        // Every thread of the process (service, pool, both clients): CPU time per message
        // moves far less than the rate when other tenants share the cores.
        const double cpu = cpuAfter - cpuBefore;
        state.counters["cpu_us"] = cpu * 1e6 / received;
        alice.socket.close();
        bob.socket.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoutedOneToOne)
    ->ArgName("persist")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The relay and the store alone: bob's messages handed to the service as opened frames
// (as a socket read hands over a run of frames), stored, queued and pushed sealed to
// alice's socket, and alice's acknowledgements handed over the same way. No RSA
// private-key work is in this figure; the sealing of each push is.
void BM_StorePath(benchmark::State &state)
{
    const bool persist = state.range(0) != 0;
    const int burst = kBurst * 5;
    constexpr int kRun = 50;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b(persist);
        Client alice(b, b.login(QStringLiteral("alice")));
        {
            // The confirmation of the subscription is the one frame before the burst.
            QEventLoop confirmed;
            auto hook = QObject::connect(&alice.socket, &QWebSocket::textMessageReceived, &confirmed,
                                         [&](const QString &text) {
                                             if (text != QLatin1String("ping"))
                                                 confirmed.quit();
                                         });
            alice.send(QJsonObject{{QStringLiteral("name"), QStringLiteral("chat")}}, QStringLiteral("subscribe"));
            QTimer::singleShot(10000, &confirmed, &QEventLoop::quit);
            confirmed.exec();
            QObject::disconnect(hook);
        }
        QStringList uuids;
        for (int i = 0; i < burst; ++i)
            uuids << QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString aliceId = alice.session().userId;
        Service::LocalService *service = b.service;
        int received = 0;
        int posted = 0;
        constexpr int kInFlight = 2000;
        auto postRun = [&] {
            if (posted >= burst)
                return;
            const QStringList run = uuids.mid(posted, kRun);
            posted += int(run.size());
            QMetaObject::invokeMethod(service, [service, aliceId, run] {
                for (const QString &uuid : run)
                    service->deliverAs(QStringLiteral("2"), {{QStringLiteral("action"), QStringLiteral("send")},
                                                             {QStringLiteral("uuid"), uuid},
                                                             {QStringLiteral("user_id"), aliceId},
                                                             {QStringLiteral("group_id"), QString()},
                                                             {QStringLiteral("type"), QStringLiteral("text")},
                                                             {QStringLiteral("data"), uuid}});
            });
        };
        QList<QString> pendingAcks;
        QEventLoop done;
        // Frames reach alice in order; only bob's messages are sent to her here.
        QObject::connect(&alice.socket, &QWebSocket::textMessageReceived, &alice.socket, [&](const QString &text) {
            if (text == QLatin1String("ping") || received >= burst)
                return;
            pendingAcks << uuids.at(received);
            if (++received % kRun == 0 || received == burst) {
                QMetaObject::invokeMethod(service, [service, aliceId, acks = std::exchange(pendingAcks, {})] {
                    for (const QString &uuid : acks)
                        service->deliverAs(aliceId, {{QStringLiteral("action"), QStringLiteral("received")},
                                                     {QStringLiteral("uuid"), uuid},
                                                     {QStringLiteral("type"), QStringLiteral("text")}});
                });
                postRun();
            }
            if (received == burst)
                done.quit();
        });
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        // At most kInFlight messages between bob and alice, as a sender that waits for
        // its answers keeps it; a socket's send buffer has a limit.
        for (int k = 0; k < kInFlight / kRun; ++k)
            postRun();
        QTimer::singleShot(120000, &done, &QEventLoop::quit);
        done.exec();
        // Until the last acknowledgement is durable.
        int left = -1;
        while (left != 0 && clock.elapsed() < 120000)
            QMetaObject::invokeMethod(
                service, [&] { left = service->queuedCount(aliceId); }, Qt::BlockingQueuedConnection);
        const double seconds = clock.nsecsElapsed() / 1e9;

        if (received < burst || left != 0) {
            std::fprintf(stderr, "received %d of %d, %d left queued\n", received, burst, left);
            state.SkipWithError("not every message arrived and was acknowledged");
            break;
        }
        state.PauseTiming();
        state.counters["rate"] = received / seconds;
        state.counters["received"] = received;
        alice.socket.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StorePath)
    ->ArgName("persist")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> rates;
    std::map<std::string, double> cpu;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                const auto it = r.counters.find("rate");
                if (it != r.counters.end())
                    rates[r.benchmark_name()] = it->second.value;
                const auto c = r.counters.find("cpu_us");
                if (c != r.counters.end())
                    cpu[r.benchmark_name()] = c->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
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

    auto rate = [&](const char *name) {
        const auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? -1.0 : it->second;
    };
    const double memory = rate("BM_RoutedOneToOne/persist:0/iterations:1/real_time");
    const double stored = rate("BM_RoutedOneToOne/persist:1/iterations:1/real_time");
    std::printf("\none-to-one messages routed (%d, each acknowledged):\n", kBurst);
    std::printf("  state in memory:           %8.0f messages/s\n", memory);
    std::printf("  SQLite, synchronous=FULL:  %8.0f messages/s   limit: >= 2000/s -> %s\n", stored,
                stored >= 2000 ? "met" : "NOT met");
    std::printf("  (four RSA-2048 private-key operations per message at the service, two more in the receiver)\n");
    // The ceiling the envelope sets: three sealed frames opened per message (bob's, alice's
    // acknowledgement at the service; the push at alice), each two RSA private-key
    // operations, on the cores this run may use.
    {
        const QByteArray inner = QByteArrayLiteral("{\"flag\":\"chat\",\"data\":{}}");
        const Crypto::KeyPair keys = Crypto::generateKeyPair(2048);
        const QJsonObject sealed = Envelope::seal(inner, keys.publicPem);
        constexpr int kOpens = 300;
        QElapsedTimer clock;
        clock.start();
        double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < kOpens; ++i)
            (void)Envelope::open(sealed, keys.privatePem);
        const double perCore = kOpens / (clock.nsecsElapsed() / 1e9);
        const double openCpu = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / kOpens;
        const int cores = QThread::idealThreadCount();
        std::printf("  envelope openings: %.0f/s on one core; 3 per message -> at most %.0f messages/s on %d core(s)\n",
                    perCore, perCore * cores / 3, cores);
        // Each message is also sealed five times (bob's frame, the service's "chat-arrived",
        // "send" and push, alice's acknowledgement): what all envelope work allows.
        constexpr int kSeals = 2000;
        clock.start();
        cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < kSeals; ++i)
            (void)Envelope::seal(inner, keys.publicPem);
        const double sealSeconds = clock.nsecsElapsed() / 1e9 / kSeals;
        const double envelopeCpu = 3 * openCpu + 5 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / kSeals;
        const double perMessage = 3 / perCore + 5 * sealSeconds;
        std::printf(
            "  sealings: %.0f/s on one core; 3 openings + 5 sealings -> at most %.0f messages/s on %d core(s)\n",
            1 / sealSeconds, cores / perMessage, cores);
        // The same in CPU time: what the routed burst spent per message, against the
        // envelope's share of it, and the rate that CPU time allows on these cores.
        for (const char *name : {"BM_RoutedOneToOne/persist:0/iterations:1/real_time",
                                 "BM_RoutedOneToOne/persist:1/iterations:1/real_time"}) {
            const auto it = reporter.cpu.find(name);
            if (it == reporter.cpu.end() || it->second <= 0)
                continue;
            std::printf(
                "  CPU time, %s: %.0f us a message, the envelope's work %.0f us (%.0f %%) -> %.0f messages/s on %d core(s) of their own\n",
                std::string(name).find("persist:1") != std::string::npos ? "persisted" : "in memory", it->second,
                envelopeCpu * 1e6, envelopeCpu * 1e6 / it->second * 100, cores * 1e6 / it->second, cores);
        }
        // The same openings on every core at once: what the cores give together.
        QThreadPool pool;
        pool.setMaxThreadCount(cores);
        QElapsedTimer together;
        together.start();
        for (int t = 0; t < cores; ++t)
            pool.start([&] {
                for (int i = 0; i < kOpens / 2; ++i)
                    (void)Envelope::open(sealed, keys.privatePem);
            });
        pool.waitForDone();
        const double allCores = cores * (kOpens / 2) / (together.nsecsElapsed() / 1e9);
        std::printf("  openings on %d core(s) at once: %.0f/s (%.2f x one core) -> at most %.0f messages/s\n", cores,
                    allCores, allCores / perCore, allCores / 3);
    }
    const double storeMemory = rate("BM_StorePath/persist:0/iterations:1/real_time");
    const double storeDb = rate("BM_StorePath/persist:1/iterations:1/real_time");
    std::printf("relay and store only (%d, frames handed over opened, pushes sealed):\n", kBurst * 5);
    std::printf("  state in memory:           %8.0f messages/s\n", storeMemory);
    std::printf("  SQLite, synchronous=FULL:  %8.0f messages/s   limit: >= 2000/s -> %s\n", storeDb,
                storeDb >= 2000 ? "met" : "NOT met");
    return 0;
}
