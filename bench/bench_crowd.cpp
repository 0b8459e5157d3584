// The local service under a crowd from 127.0.0.1: 50, 100 and 200 clients at once, each
// with 1,000 requests on a kept-alive connection, and 1,000 requests on a fresh TLS
// connection each spread over the same crowds. Every request must be answered; the
// process's resident size is printed idle, at its peak and a moment after the crowd
// left. The service runs on a thread of its own, every client on one of its own.
// KAVREL_BENCH_CROWD_REQUESTS overrides the 1,000.

#include "Crowd.h"
#include "LocalService.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const int kRequests = qEnvironmentVariableIsSet("KAVREL_BENCH_CROWD_REQUESTS")
                          ? qEnvironmentVariableIntValue("KAVREL_BENCH_CROWD_REQUESTS")
                          : 1000;

qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Service
{
    QTemporaryDir dir;
    QThread thread;
    QObject home;
    ::Service::LocalService *service = nullptr;
    quint16 port = 0;
    QSslCertificate ca;

    Service()
    {
        thread.start();
        home.moveToThread(&thread);
        ::Service::LocalService::Options o;
        o.dataDir = dir.path();
        o.seedFile = QStringLiteral(KAVREL_DEMO_SEED);
        o.quiet = true;
        o.persist = false;
        o.seedMessages = false;
        o.reset = true;
        bool ok = false;
        QMetaObject::invokeMethod(
            &home,
            [&] {
                service = new ::Service::LocalService;
                ok = service->start(o);
            },
            Qt::BlockingQueuedConnection);
        if (!ok)
            qFatal("the service did not start");
        port = service->port();
        ca = service->caCertificate();
    }
    ~Service()
    {
        QMetaObject::invokeMethod(
            &home, [this] { delete service; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

Service &service()
{
    static Service s;
    return s;
}

qint64 g_idleKb = 0;

void BM_Crowd(benchmark::State &state)
{
    const int clients = int(state.range(0));
    const bool keepAlive = state.range(1) != 0;
    Service &s = service();
    if (!g_idleKb) {
        crowd::run(s.port, s.ca, 4, 5, true, 30000); // first-use allocations out of the idle figure
        QThread::msleep(1500);
        g_idleKb = statusKb("VmRSS:");
    }
    // Kept alive: 1,000 requests per client; a connection each: 1,000 in all.
    const int perClient = keepAlive ? kRequests : std::max(1, kRequests / clients);
    crowd::Result r;
    resetPeak();
    for (auto _ : state)
        r = crowd::run(s.port, s.ca, clients, perClient, keepAlive, 60000);
    const qint64 peakKb = statusKb("VmHWM:");
    // The service hands freed pages back a second after the burst; the clients' own
    // threads are gone by now.
    QThread::msleep(2500);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const qint64 afterKb = statusKb("VmRSS:");
    state.counters["answered"] = r.answered;
    state.counters["failed"] = r.failed;
    state.counters["requests/s"] =
        benchmark::Counter(double(r.answered), benchmark::Counter::kIsIterationInvariantRate);
    std::printf("%3d clients, %-22s %7d/%-7d answered   resident KB: idle %lld, peak %lld, after %lld"
                "   goal: all answered, after near idle -> %s\n",
                clients, keepAlive ? "kept alive:" : "a connection each:", r.answered, clients * perClient,
                static_cast<long long>(g_idleKb), static_cast<long long>(peakKb),
                static_cast<long long>(afterKb),
                r.failed == 0 && r.answered == clients * perClient && afterKb <= g_idleKb + 20 * 1024 ? "met"
                                                                                                      : "NOT met");
    std::fflush(stdout);
}

BENCHMARK(BM_Crowd)
    ->ArgsProduct({{50, 100, 200}, {1, 0}})
    ->ArgNames({"clients", "keepalive"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
