// Call setup through the local service with two client processes (alice and bob, each
// its own profile, test sources, ICE on loopback): from bob's accept of the ring until
// both links are connected on both sides. Each client stamps its events on the
// machine's monotonic clock, so the driver's own delays do not count. The first call
// of a process loads the media library and is left out. Prints the median and its goal.
#include "CallClients.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace callclients;

namespace {

bool linkUp(const Event &e, const char *link)
{
    return e.name == QLatin1String("ice") && e.words.value(0) == QLatin1String(link)
           && (e.words.value(1) == QLatin1String("IceConnected") || e.words.value(1) == QLatin1String("IceCompleted"));
}

// When the later of the side's two links first came up after `from`.
std::optional<double> bothLinksUp(Client &c, qsizetype from)
{
    double last = 0;
    for (const char *link : {"Sending", "Receiving"}) {
        const auto up = c.waitFor([link](const Event &e) { return linkUp(e, link); }, 30000, from);
        if (!up)
            return std::nullopt;
        last = std::max(last, up->ms);
    }
    return last;
}

bool idle(const Report &r)
{
    return r.value(QStringLiteral("status")) == QLatin1String("idle") && r.value(QStringLiteral("page")) == QLatin1String("0");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = qEnvironmentVariableIntValue("KAVREL_BENCH_CALLS") > 0
                           ? qEnvironmentVariableIntValue("KAVREL_BENCH_CALLS")
                           : 12;
    ServiceProcess service;
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Client alice(QStringLiteral("alice"), QStringLiteral("1")), bob(QStringLiteral("bob"), QStringLiteral("2"));
    const QProcessEnvironment env = service.clientEnvironment();
    if (!alice.launch(env) || !bob.launch(env) || !alice.waitReady(60000) || !bob.waitReady(60000)) {
        std::fprintf(stderr, "the clients did not come online\n%s\n%s\n", qPrintable(alice.tail()),
                     qPrintable(bob.tail()));
        return 1;
    }
    std::vector<double> setups;
    for (int i = 0; i <= rounds; ++i) {
        const qsizetype a = alice.mark(), b = bob.mark();
        alice.send(QStringLiteral("call 2 video"));
        if (!bob.waitFor(QStringLiteral("ring"), {QStringLiteral("1")}, 30000, b)) {
            std::fprintf(stderr, "call %d did not ring\n%s\n%s\n", i, qPrintable(alice.tail()), qPrintable(bob.tail()));
            return 1;
        }
        bob.send(QStringLiteral("accept"));
        const auto accepted = bob.waitFor(QStringLiteral("accepted"), {}, 30000, b);
        const auto aliceUp = bothLinksUp(alice, a);
        const auto bobUp = bothLinksUp(bob, b);
        if (!accepted || !aliceUp || !bobUp) {
            std::fprintf(stderr, "call %d did not connect\n%s\n%s\n", i, qPrintable(alice.tail()), qPrintable(bob.tail()));
            return 1;
        }
        if (i > 0)
            setups.push_back(std::max(*aliceUp, *bobUp) - accepted->ms);
        bob.send(QStringLiteral("hangup"));
        if (!alice.reportWhen(idle, 30000) || !bob.reportWhen(idle, 30000)) {
            std::fprintf(stderr, "call %d did not end\n%s\n%s\n", i, qPrintable(alice.tail()), qPrintable(bob.tail()));
            return 1;
        }
    }
    alice.quit(10000);
    bob.quit(10000);
    std::sort(setups.begin(), setups.end());
    const double median = setups[setups.size() / 2];
    std::printf("call setup (two processes): %.3f s median of %d (%.3f-%.3f s), bob's accept to both links connected "
                "on both sides, through the local service, video, loopback  limit: <= 0.4 s -> %s\n",
                median / 1000, int(setups.size()), setups.front() / 1000, setups.back() / 1000,
                median <= 400 ? "met" : "NOT met");
    return 0;
}
