// Call setup of the media engine: two engines in one process on loopback with test
// sources, signalled directly (no service in between), as the call engine signals:
// from the callee's accept (the caller builds its sending link) until both links are
// connected on both sides. Prints the median and its goal.
#include "calls/EngineCallMedia.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" media::Backend *kavrel_media_backend();

namespace {

bool isUp(CallMedia::IceState s)
{
    return s == CallMedia::IceConnected || s == CallMedia::IceCompleted;
}

struct Peer
{
    EngineCallMedia media;
    CallMedia::IceState state[2] = {CallMedia::IceNew, CallMedia::IceNew};
    Peer *to = nullptr;

    explicit Peer(EngineCallMedia::Options options) : media(std::move(options))
    {
        QObject::connect(&media, &CallMedia::iceStateChanged, &media,
                         [this](CallMedia::Link link, CallMedia::IceState s) { state[link] = s; });
        QObject::connect(&media, &CallMedia::iceCandidate, &media, [this](CallMedia::Link link, IceCandidate c) {
            // Trickled at once, as the signals do.
            (void)to->media.addIceCandidate(link == CallMedia::Sending ? CallMedia::Receiving : CallMedia::Sending,
                                            c);
        });
    }
    bool bothUp() const { return isUp(state[0]) && isUp(state[1]); }
};

void oneWay(Peer &from, Peer &to, bool video)
{
    from.media.createConnection(CallMedia::Sending, {});
    from.media.addLocalTracks(CallMedia::Sending);
    const SessionDescription offer = QCoro::waitFor(from.media.createOffer(CallMedia::Sending, video));
    QCoro::waitFor(from.media.setLocalDescription(CallMedia::Sending, offer));
    to.media.createConnection(CallMedia::Receiving, {});
    QCoro::waitFor(to.media.setRemoteDescription(CallMedia::Receiving, offer));
    const SessionDescription answer = QCoro::waitFor(to.media.createAnswer(CallMedia::Receiving, video));
    QCoro::waitFor(to.media.setLocalDescription(CallMedia::Receiving, answer));
    QCoro::waitFor(from.media.setRemoteDescription(CallMedia::Sending, answer));
}

void close(Peer &p)
{
    p.media.closeConnections();
    p.media.closeLocalStream();
    p.media.closeRemoteStream();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kavrel_media_backend())
        return 1;
    EngineCallMedia::Options options;
    options.testSources = true;
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    const int rounds = qEnvironmentVariableIntValue("KAVREL_BENCH_CALLS") > 0
                           ? qEnvironmentVariableIntValue("KAVREL_BENCH_CALLS")
                           : 15;
    Peer alice(options), bob(options);
    alice.to = &bob;
    bob.to = &alice;
    std::vector<double> setups;
    for (int i = 0; i <= rounds; ++i) {
        const CallMedia::Capture capture{true, 640, 480};
        // Both sides opened their media before the accept, as in a call.
        if (!QCoro::waitFor(alice.media.openLocalStream(capture)) || !QCoro::waitFor(bob.media.openLocalStream(capture)))
            return 1;
        QElapsedTimer clock;
        clock.start();
        oneWay(alice, bob, true);
        oneWay(bob, alice, true);
        if (!QTest::qWaitFor([&] { return alice.bothUp() && bob.bothUp(); }, 20000)) {
            std::fprintf(stderr, "call %d did not connect\n", i);
            return 1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (i > 0) // the first loads what GStreamer keeps for the process
            setups.push_back(ms);
        close(alice);
        close(bob);
        for (Peer *p : {&alice, &bob})
            p->state[0] = p->state[1] = CallMedia::IceNew;
    }
    std::sort(setups.begin(), setups.end());
    const double median = setups[setups.size() / 2];
    std::printf("call setup:     %8.3f s median of %d (%.3f-%.3f s), accept to both links connected on both "
                "sides, 640x480 video, loopback, direct signalling   limit: <= 0.4 s -> %s\n",
                median / 1000, int(setups.size()), setups.front() / 1000, setups.back() / 1000,
                median <= 400 ? "met" : "NOT met");
    return 0;
}
