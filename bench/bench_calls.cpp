// The call media on loopback with test sources, one summary line per goal:
// - call setup: two engines in this process, signalled directly as the call engine
//   signals, from the callee's accept to both links connected on both sides;
// - mouth-to-ear: the caller's microphone turned on after silence, to the tone's
//   first sample played by the callee's (fake) speaker;
// - 100 calls in a row: memory and threads after the hundredth against after the first;
// - CPU of one side of a video call (and of a voice call): the caller and the callee
//   are processes of their own (this program with --side), and the caller's CPU (all
//   its threads) is set against the floor (call_floor: the same encoding, decoding
//   and drawing without the app and the network), in alternating rounds;
// - the app's video sink (appsink into a QVideoSink) against qml6glsink, per frame.
// The measured processes run on KAVREL_BENCH_CORES (default 6,7), the callee on
// KAVREL_BENCH_PEER_CORES (default 4,5).
#include "CallWindow.h"
#include "Control.h"
#include "calls/EngineCallMedia.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <memory>
#include <vector>

// Measures call setup, sound delay, growth over repeated calls and CPU cost, prints a summary line
// for each goal and turns the verdicts into the exit code. Setup, delay and growth use two Peer
// objects inside this process, which hand each other descriptions and candidates by direct calls.
// CPU is measured on child processes: main starts this same program with --side, or the floor
// program, and a Child relays signalling lines between the two sides and keeps the other replies.
// measure then asks a child for its running totals twice and works with the differences. Nearly
// all waiting runs the Qt event loop, so signals and child output arrive during the waits.
extern "C" media::Backend *kavrel_media_backend();

namespace {

// ICE may stop at connected or go on to completed, so both count as up.
bool isUp(CallMedia::IceState s)
{
    return s == CallMedia::IceConnected || s == CallMedia::IceCompleted;
}

// Both sides of a call use these options, in one process or two: generated sound and picture, and
// only the loopback address.
EngineCallMedia::Options testOptions()
{
    EngineCallMedia::Options options;
    options.testSources = true;
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    return options;
}

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Takes a copy because it sorts. With 9 values it returns the 5th smallest; with an even count,
// say 4, it returns the 3rd, the upper of the middle two. No values give 0, so a caller that must
// tell "nothing measured" from a fast result has to check the count itself.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Unset, unreadable, zero and negative values all give the fallback, so callers can rely on a
// count of at least 1 as long as their fallback is positive.
int envInt(const char *name, int fallback)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

// ---------------------------------------------------------------------------------
// Two engines in this process.

struct Peer
{
    EngineCallMedia media;
    // Indexed by CallMedia::Link, one entry for the sending and one for the receiving connection.
    CallMedia::IceState state[2] = {CallMedia::IceNew, CallMedia::IceNew};
    // Not owned. Has to be set before the first connection is made, because the candidate handler
    // follows it without a check.
    Peer *to = nullptr;

    explicit Peer(EngineCallMedia::Options options) : media(std::move(options))
    {
        // The handlers capture this, so a Peer has to stay at the address where it was built.
        QObject::connect(&media, &CallMedia::iceStateChanged, &media,
                         [this](CallMedia::Link link, CallMedia::IceState s) { state[link] = s; });
        // What one side sends on is what the other receives on, so the link is swapped on the way
        // over: a candidate from alice's Sending connection belongs to bob's Receiving one.
        QObject::connect(&media, &CallMedia::iceCandidate, &media, [this](CallMedia::Link link, IceCandidate c) {
            // Trickled at once, as the signals do.
            (void)to->media.addIceCandidate(link == CallMedia::Sending ? CallMedia::Receiving : CallMedia::Sending,
                                            c);
        });
    }
    bool bothUp() const { return isUp(state[0]) && isUp(state[1]); }
};

// Sets up one direction of a call; a full call needs a second run with the peers swapped. Each
// waitFor runs the event loop until its step is done, so candidates and state changes are
// delivered in between, and a candidate can reach the other side before its description does.
void oneWay(Peer &from, Peer &to, bool video)
{
    from.media.createConnection(CallMedia::Sending, {});
    // The tracks go in before the offer is made, so that the offer can describe them.
    from.media.addLocalTracks(CallMedia::Sending);
    const SessionDescription offer = QCoro::waitFor(from.media.createOffer(CallMedia::Sending, video));
    QCoro::waitFor(from.media.setLocalDescription(CallMedia::Sending, offer));
    to.media.createConnection(CallMedia::Receiving, {});
    QCoro::waitFor(to.media.setRemoteDescription(CallMedia::Receiving, offer));
    const SessionDescription answer = QCoro::waitFor(to.media.createAnswer(CallMedia::Receiving, video));
    QCoro::waitFor(to.media.setLocalDescription(CallMedia::Receiving, answer));
    QCoro::waitFor(from.media.setRemoteDescription(CallMedia::Sending, answer));
}

// Makes a Peer ready for the next connect on the same engine.
void close(Peer &p)
{
    p.media.closeConnections();
    p.media.closeLocalStream();
    p.media.closeRemoteStream();
    // Reset last and by hand: states left over from this call would let the next connect see both
    // links up before they are.
    p.state[0] = p.state[1] = CallMedia::IceNew;
}

// Both sides open their media before the accept, as in a call; returns the setup's
// milliseconds, from the accept to both links up on both sides, or -1.
double connect(Peer &alice, Peer &bob, bool video)
{
    // A voice call passes the same size with video off.
    const CallMedia::Capture capture{video, 640, 480};
    if (!QCoro::waitFor(alice.media.openLocalStream(capture)) || !QCoro::waitFor(bob.media.openLocalStream(capture)))
        return -1;
    // Started only after both local streams are open, so the time to open the test sources is not
    // part of the setup time.
    QElapsedTimer clock;
    clock.start();
    oneWay(alice, bob, video);
    oneWay(bob, alice, video);
    // Waits for all four link ends, two on each side, for at most 20 seconds after both exchanges
    // are done.
    if (!QTest::qWaitFor([&] { return alice.bothUp() && bob.bothUp(); }, 20000))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// A snapshot of this process, taken between calls and compared with a later one.
struct Usage
{
    double rssMb = 0;
    int threads = 0;
    QStringList names; // of the threads
};

// A thread may end between the listing and the read of its name; it is then left out, so the list
// can be shorter than the count.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    names.sort();
    return names;
}

// The kernel keeps one directory per live thread here, so counting directories counts threads.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Threads a stopped pipeline lets go end on their own a moment later: read once the
// count has held for a second.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    int last = threadCount();
    QElapsedTimer held;
    held.start();
    // Each change of the count restarts the one-second hold: if the last thread ends 2.3 s in,
    // this returns at about 3.3 s. A count that keeps moving is given up on after 8 s and read as
    // it is.
    while (held.elapsed() < 1000 && clock.elapsed() < 8000) {
        QTest::qWait(100);
        const int now = threadCount();
        if (now != last) {
            last = now;
            held.restart();
        }
    }
}

Usage usage()
{
    // Comes before the trim, so that memory freed by threads that are still ending can be given
    // back too.
    settle();
    // What the allocator keeps for later is given back first: what is left is held.
    malloc_trim(0);
    Usage u;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return u;
    // The kernel reports VmRSS in kB after some padding: "VmRSS:   204800 kB" is cut to 204800 and
    // becomes 200 MB.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            u.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        else if (line.startsWith("Threads:"))
            u.threads = line.mid(8).trimmed().toInt();
    }
    u.names = threadNames();
    return u;
}

// ---------------------------------------------------------------------------------
// One side of a call in a process of its own (--side caller|callee [--voice]), signalled
// through bench_calls over stdin and stdout:
//   sdp <offer|answer> <base64>, cand <link> <mline> <base64 candidate> <base64 mid>,
//   up (both links connected), cpu -> cpu <seconds> <peer frames> <swapped frames>.

QString b64(const QString &s)
{
    // Descriptions span several lines and candidates contain spaces; base64 has neither, so each
    // fits in one field of a line that is split at spaces.
    return QString::fromLatin1(s.toUtf8().toBase64());
}
QString unb64(const QString &s)
{
    return QString::fromUtf8(QByteArray::fromBase64(s.toLatin1()));
}

// Caller and callee run the same code: each makes an offer for its own sending link and answers
// the other's. Only --voice changes what is done. A return before the event loop ends the process,
// which the parent's expect notices without waiting for its timeout.
int runSide(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool voice = app.arguments().contains(QStringLiteral("--voice"));
    if (!kavrel_media_backend())
        return 1;
    EngineCallMedia media(testOptions());
    QQmlApplicationEngine qml;
    quint64 swaps = 0;
    if (!voice) {
        qml.loadData(bench::kCallWindowQml);
        if (qml.rootObjects().isEmpty())
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(qml.rootObjects().constFirst());
        // The window may emit this from its render thread. With the application as context the
        // increment is queued to the main thread, the same one that reads the counter for "cpu".
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&swaps] { ++swaps; });
        // The names are the objectName values in the window's QML and have to change together with
        // them.
        const std::pair<const char *, CallMedia::VideoView> views[] = {{"peer", CallMedia::RemoteVideo},
                                                                       {"own", CallMedia::LocalVideo}};
        for (const auto &[name, view] : views) {
            QObject *output = window->findChild<QObject *>(QString::fromLatin1(name));
            media.setVideoSink(view, output ? output->property("videoSink").value<QVideoSink *>() : nullptr);
        }
    }
    CallMedia::IceState state[2] = {CallMedia::IceNew, CallMedia::IceNew};
    // A link can go from connected to completed, which would pass the test below again; the parent
    // is told just once.
    bool announced = false;
    QObject::connect(&media, &CallMedia::iceStateChanged, &app, [&](CallMedia::Link link, CallMedia::IceState s) {
        state[link] = s;
        if (!announced && isUp(state[0]) && isUp(state[1])) {
            announced = true;
            bench::reply(QStringLiteral("up"));
        }
    });
    QObject::connect(&media, &CallMedia::iceCandidate, &app, [](CallMedia::Link link, const IceCandidate &c) {
        // The link is already translated to the receiver's point of view here, so the other side
        // uses the number as it comes.
        const int to = link == CallMedia::Sending ? CallMedia::Receiving : CallMedia::Sending;
        bench::reply(QStringLiteral("cand %1 %2 %3 %4").arg(to).arg(c.sdpMLineIndex).arg(b64(c.candidate), b64(c.sdpMid)));
    });
    // Opened before any command is read, so the tracks exist by the time the first offer is made.
    if (!QCoro::waitFor(media.openLocalStream(CallMedia::Capture{!voice, 640, 480})))
        return 1;

    // Descriptions are handled one at a time, in their order; candidates at once (the
    // engine keeps the early ones).
    std::deque<QString> descriptions;
    // Set while a description is being handled. The waits in handle run the event loop, so a new
    // line on stdin can call drain again from inside it; that inner call returns and the outer
    // loop picks the line up.
    bool busy = false;
    auto handle = [&](const QString &line) {
        const QStringList f = line.split(QLatin1Char(' '));
        // A bare "offer" is put in the queue by this process itself. Lines from the other side
        // start with "sdp", so their kind is in the second field.
        if (f[0] == QLatin1String("offer")) { // this side's own offer
            media.createConnection(CallMedia::Sending, {});
            media.addLocalTracks(CallMedia::Sending);
            const SessionDescription offer = QCoro::waitFor(media.createOffer(CallMedia::Sending, !voice));
            QCoro::waitFor(media.setLocalDescription(CallMedia::Sending, offer));
            bench::reply(QStringLiteral("sdp offer ") + b64(offer.sdp));
        } else if (f.value(1) == QLatin1String("offer")) {
            // The peer's offer is for its sending link, which is this side's receiving one; the
            // connection is made on arrival.
            media.createConnection(CallMedia::Receiving, {});
            QCoro::waitFor(media.setRemoteDescription(CallMedia::Receiving, {unb64(f.value(2)), f[1]}));
            const SessionDescription answer = QCoro::waitFor(media.createAnswer(CallMedia::Receiving, !voice));
            QCoro::waitFor(media.setLocalDescription(CallMedia::Receiving, answer));
            bench::reply(QStringLiteral("sdp answer ") + b64(answer.sdp));
        } else {
            // What remains is the answer to this side's own offer, so it goes to the sending link.
            QCoro::waitFor(media.setRemoteDescription(CallMedia::Sending, {unb64(f.value(2)), f[1]}));
        }
    };
    std::function<void()> drain = [&] {
        if (busy)
            return;
        busy = true;
        while (!descriptions.empty()) {
            const QString line = descriptions.front();
            // Taken out before it is handled, because the queue may grow while handle waits.
            descriptions.pop_front();
            handle(line);
        }
        busy = false;
    };
    bench::readCommands(&app, [&](const QString &line) {
        const QStringList f = line.split(QLatin1Char(' '));
        // The mid, the fifth field, may be missing and is then read as empty; the first four are
        // required.
        if (f[0] == QLatin1String("cand") && f.size() >= 4) {
            const IceCandidate c{unb64(f[3]), unb64(f.value(4)), f[2].toInt()};
            (void)media.addIceCandidate(CallMedia::Link(f[1].toInt()), c);
        } else if (f[0] == QLatin1String("sdp")) {
            descriptions.push_back(line);
            drain();
        } else if (f[0] == QLatin1String("cpu")) {
            // The parent accepts exactly four fields, such as "cpu 3.250000 360 355". All three
            // numbers are totals since the start, and a voice call has no window, so its swaps
            // stay 0.
            bench::reply(QStringLiteral("cpu %1 %2 %3")
                             .arg(bench::processCpuSeconds(), 0, 'f', 6)
                             .arg(media.received().videoFrames)
                             .arg(swaps));
        }
    });
    // This side's offer goes through the same queue as the peer's descriptions, so the two
    // exchanges never overlap here. Stdin is first read once the event loop runs, so it is also
    // first in line.
    descriptions.push_back(QStringLiteral("offer"));
    QTimer::singleShot(0, &app, drain);
    const int rc = app.exec();
    // Done while the window and its video sinks still exist: qml is declared after media and is
    // therefore destroyed before it.
    media.closeConnections();
    media.closeLocalStream();
    return rc;
}

// ---------------------------------------------------------------------------------
// The processes bench_calls starts.

class Child
{
public:
    // Output is handled as the event loop delivers it. The child's stderr goes straight to this
    // program's, so its messages cannot be mistaken for replies. Without taskset, or with an empty
    // core list, the child runs unpinned.
    Child(const QString &cores, const QString &program, const QStringList &args)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { read(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
        if (!taskset.isEmpty() && !cores.isEmpty())
            m_process.start(taskset, QStringList{QStringLiteral("-c"), cores, program} + args);
        else
            m_process.start(program, args);
    }
    // Closing stdin is the request to end, which readCommands in the child answers by quitting. A
    // child that hangs is killed after 10 s, so a round lasts until its processes are gone or
    // given up on.
    ~Child()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Call it before the event loop runs again: a description read without a partner would be
    // stored as a reply and not passed on.
    void pairWith(Child *other) { m_partner = other; }
    void send(const QString &line) { m_process.write((line + QLatin1Char('\n')).toUtf8()); }
    // The next line of this process that starts with `prefix`, or an empty one.
    QString expect(const QString &prefix, int ms)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                // Lines that do not match stay for a later call, and a match is removed, so one
                // reply answers one request. The stored lines are looked at before the process
                // state, so the last reply of a child that has ended is still found.
                for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
                    if (it->startsWith(prefix)) {
                        found = *it;
                        m_lines.erase(it);
                        return true;
                    }
                }
                // Ends the wait early when the child is gone or could not be started; the result
                // is then empty.
                return m_process.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }

private:
    void read()
    {
        // A read may end in the middle of a line; the rest stays in the buffer until its newline
        // arrives.
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = int(m_buffer.indexOf('\n'))) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            // Signals go to the other side as they come, as through the service.
            if (m_partner && (line.startsWith(QLatin1String("sdp ")) || line.startsWith(QLatin1String("cand "))))
                m_partner->send(line);
            else
                m_lines.push_back(line);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    std::deque<QString> m_lines;
    // Not owned. Null for the floor, whose lines are then all kept as replies.
    Child *m_partner = nullptr;
};

// Totals since the child started; only the difference between two samples means anything for a
// rate.
struct Sample
{
    double cpu = 0;
    quint64 frames = 0;
    quint64 swaps = 0;
    bool ok = false;
};

Sample sampleOf(Child &c)
{
    c.send(QStringLiteral("cpu"));
    const QStringList f = c.expect(QStringLiteral("cpu "), 5000).split(QLatin1Char(' '));
    Sample s;
    // A timeout or an ended child gives no such line, which splits into fewer than four fields and
    // leaves the sample marked as failed.
    s.ok = f.size() == 4;
    if (s.ok) {
        s.cpu = f[1].toDouble();
        s.frames = f[2].toULongLong();
        s.swaps = f[3].toULongLong();
    }
    return s;
}

struct Rate
{
    double cores = 0;  // CPU seconds per second
    double fps = 0;    // frames at the big view's sink
    double drawn = 0;  // frames the window swapped
    // CPU milliseconds per frame received, 0 when no frame came.
    double perFrameMs = 0;
    bool ok = false;
};

// After a warm-up, the CPU of `c` over `seconds` of wall time.
Rate measure(Child &c, double seconds)
{
    QTest::qWait(2000);
    QElapsedTimer wall;
    // The clock starts after the first reply and is read after the second, so the real interval is
    // used rather than the requested one. With 3.0 s and 60 frames first, then 4.5 s and 360
    // frames 10 s later, this gives 0.15 cores, 30 fps and 5 ms a frame.
    const Sample a = sampleOf(c);
    wall.start();
    QTest::qWait(int(seconds * 1000));
    const Sample b = sampleOf(c);
    const double s = double(wall.nsecsElapsed()) / 1e9;
    Rate r;
    r.ok = a.ok && b.ok;
    if (!r.ok)
        return r;
    r.cores = (b.cpu - a.cpu) / s;
    r.fps = double(b.frames - a.frames) / s;
    r.drawn = double(b.swaps - a.swaps) / s;
    r.perFrameMs = b.frames > a.frames ? (b.cpu - a.cpu) * 1000 / double(b.frames - a.frames) : 0;
    return r;
}

// The core lists are passed to taskset -c as they are.
struct Programs
{
    QString self, floor, cores, peerCores;
};

// The caller's rate during a connected call with a callee process, or !ok.
Rate callRound(const Programs &p, bool voice, double seconds)
{
    QStringList extra;
    if (voice)
        extra << QStringLiteral("--voice");
    Child caller(p.cores, p.self, QStringList{QStringLiteral("--side"), QStringLiteral("caller")} + extra);
    Child callee(p.peerCores, p.self, QStringList{QStringLiteral("--side"), QStringLiteral("callee")} + extra);
    // Both links of the call depend on this relay, and both directions have to be in place before
    // the first wait below.
    caller.pairWith(&callee);
    callee.pairWith(&caller);
    // Both sides have to report, so that the measurement does not start with one direction still
    // connecting.
    if (caller.expect(QStringLiteral("up"), 30000).isEmpty() || callee.expect(QStringLiteral("up"), 30000).isEmpty()) {
        std::fprintf(stderr, "the call between the two processes did not connect\n");
        return {};
    }
    // Only the caller is sampled; the callee runs on its own cores so that its work does not
    // compete with the caller's.
    return measure(caller, seconds);
}

// The floor speaks the same "up" and "cpu" lines as a side, so the same measure serves both, and
// it runs on the same cores as the caller.
Rate floorRound(const Programs &p, const QStringList &args, double seconds)
{
    Child floor(p.cores, p.floor, args);
    if (floor.expect(QStringLiteral("up"), 30000).isEmpty()) {
        std::fprintf(stderr, "the floor did not start\n");
        return {};
    }
    return measure(floor, seconds);
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char **argv)
{
    // Looked for before any application object is made, because a side creates its own
    // QGuiApplication and a process can have only one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--side") == 0)
            return runSide(argc, argv);
    }
    QCoreApplication app(argc, argv);
    if (!kavrel_media_backend())
        return 1;
    const bool full = !qEnvironmentVariableIsSet("KAVREL_BENCH_CALLS_ONLY");
    const QString only = qEnvironmentVariable("KAVREL_BENCH_CALLS_ONLY"); // setup,latency,calls,cpu,sink
    // With the variable unset every part runs; "cpu,sink" runs those two. Parts are compared
    // whole.
    auto wanted = [&](const char *part) { return full || only.split(QLatin1Char(',')).contains(QLatin1String(part)); };
    // A missed limit is noted here and the remaining parts still run; a call that fails to connect
    // ends the program at once in most parts.
    bool allMet = true;

    Peer alice(testOptions()), bob(testOptions());
    alice.to = &bob;
    bob.to = &alice;

    if (wanted("setup")) {
        const int rounds = envInt("KAVREL_BENCH_CALLS", 15);
        std::vector<double> setups;
        // One call more than the rounds asked for: 15 means 16 calls, of which the first is not
        // counted.
        for (int i = 0; i <= rounds; ++i) {
            const double ms = connect(alice, bob, true);
            if (ms < 0) {
                std::fprintf(stderr, "call %d did not connect\n", i);
                return 1;
            }
            if (i > 0) // the first loads what GStreamer keeps for the process
                setups.push_back(ms);
            close(alice);
            close(bob);
        }
        const double m = median(setups);
        allMet = allMet && m <= 400;
        // The smallest and largest can be read without a check, since at least one round is always
        // counted.
        std::printf("call setup:     %8.3f s median of %d (%.3f-%.3f s), accept to both links connected on both "
                    "sides, 640x480 video, loopback, direct signalling   limit: <= 0.4 s -> %s\n",
                    m / 1000, int(setups.size()), *std::min_element(setups.begin(), setups.end()) / 1000,
                    *std::max_element(setups.begin(), setups.end()) / 1000, verdict(m <= 400));
        std::fflush(stdout);
    }

    if (wanted("latency")) {
        // On a video call: the sound waits in the same receiving pipeline as the picture.
        const bool video = !qEnvironmentVariableIsSet("KAVREL_BENCH_VOICE_LATENCY");
        if (connect(alice, bob, video) < 0) {
            std::fprintf(stderr, "the latency call did not connect\n");
            return 1;
        }
        QTest::qWait(1000);
        std::vector<double> delays;
        const int bursts = envInt("KAVREL_BENCH_BURSTS", 9);
        for (int i = 0; i < bursts; ++i) {
            alice.media.setMicrophoneEnabled(false);
            QTest::qWait(700); // silence reaches the other side
            // The old onset time serves as a marker: any other value means a new sound was heard
            // after the silence.
            const qint64 before = bob.media.received().soundOnsetNs;
            // Subtracted from soundOnsetNs below, so both have to come from the same monotonic
            // clock.
            const qint64 start = monotonicNs();
            alice.media.setMicrophoneEnabled(true);
            if (!QTest::qWaitFor([&] { return bob.media.received().soundOnsetNs != before; }, 3000)) {
                std::fprintf(stderr, "burst %d was not heard\n", i);
                continue;
            }
            // Uses the recorded onset, not the moment the wait noticed it, so the polling interval
            // does not add to the delay.
            delays.push_back(double(bob.media.received().soundOnsetNs - start) / 1e6);
            QTest::qWait(300);
        }
        close(alice);
        close(bob);
        const double m = median(delays);
        // A burst that was not heard fails the goal whatever the others show: 8 of 9 at 90 ms is
        // not met. The count also keeps the median's 0 for no values from passing.
        const bool met = int(delays.size()) == bursts && m <= 150;
        allMet = allMet && met;
        std::printf("mouth-to-ear:   %8.0f ms median of %d bursts heard of %d (%.0f-%.0f ms), microphone on to the "
                    "first loud sample played, %s call, loopback   limit: <= 150 ms -> %s\n",
                    m, int(delays.size()), bursts, delays.empty() ? 0 : *std::min_element(delays.begin(), delays.end()),
                    delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()),
                    video ? "640x480 video" : "voice", verdict(met));
        std::fflush(stdout);
    }

    if (wanted("calls")) {
        const int calls = envInt("KAVREL_BENCH_CALLS_IN_A_ROW", 100);
        Usage first, last;
        for (int i = 1; i <= calls; ++i) {
            // A call counts only when both sides also have picture frames, so the row exercises
            // the whole media path and not just the connection.
            if (connect(alice, bob, true) < 0
                || !QTest::qWaitFor([&] { return alice.media.received().videoFrames > 0 && bob.media.received().videoFrames > 0; },
                                    10000)) {
                std::fprintf(stderr, "call %d of the row did not connect\n", i);
                return 1;
            }
            close(alice);
            close(bob);
            // Taken after the first call is closed, so what is loaded once for the process is in
            // the baseline and not counted as growth.
            if (i == 1)
                first = usage();
            if (i % 25 == 0) {
                const Usage now = usage();
                const struct mallinfo2 m = mallinfo2();
                std::fprintf(stderr, "after %d calls: %.1f MB, %d threads, %.1f MB allocated, %.1f MB mapped\n", i,
                             now.rssMb, now.threads, double(m.uordblks) / 1048576, double(m.hblkhd) / 1048576);
            }
        }
        last = usage();
        if (last.threads != first.threads) {
            // Which threads stayed on, for whoever looks into it.
            QStringList more = last.names;
            // Removes one entry for each name, so repeated names are counted: "a a b" against "a
            // b" leaves one "a".
            for (const QString &name : first.names)
                more.removeOne(name);
            std::fprintf(stderr, "threads left after the row: %s\n", qPrintable(more.join(QLatin1Char(' '))));
        }
        const double grown = last.rssMb - first.rssMb;
        // Shrinking passes too, since the difference is then negative. The thread count below has
        // to match exactly, in both directions.
        const bool memMet = grown <= 5;
        const bool threadsMet = last.threads == first.threads;
        allMet = allMet && memMet && threadsMet;
        std::printf("%d calls, memory: %+7.1f MB RSS after the last against after the first (%.1f -> %.1f MB), "
                    "640x480 video, both sides in one process   limit: within 5 MB -> %s\n",
                    calls, grown, first.rssMb, last.rssMb, verdict(memMet));
        std::printf("%d calls, threads: %d after the last, %d after the first   limit: the same -> %s\n", calls,
                    last.threads, first.threads, verdict(threadsMet));
        std::fflush(stdout);
    }

    const QString dir = QCoreApplication::applicationDirPath();
    // The floor program is expected in the same directory as this one.
    const Programs programs{QCoreApplication::applicationFilePath(), QDir(dir).filePath(QStringLiteral("kavrel_call_floor")),
                            qEnvironmentVariableIsSet("KAVREL_BENCH_CORES") ? qEnvironmentVariable("KAVREL_BENCH_CORES")
                                                                             : QStringLiteral("6,7"),
                            qEnvironmentVariableIsSet("KAVREL_BENCH_PEER_CORES")
                                ? qEnvironmentVariable("KAVREL_BENCH_PEER_CORES")
                                : QStringLiteral("4,5")};
    const int rounds = envInt("KAVREL_BENCH_CPU_ROUNDS", 3);
    const double seconds = envInt("KAVREL_BENCH_CPU_SECONDS", 10);

    if (wanted("cpu")) {
        std::vector<double> call, floor, callFps, floorFps, callDrawn, floorDrawn, voice;
        // Each round runs the floor, the video call and the voice call one after another, so a
        // slow change in the machine's load touches all three instead of one.
        for (int r = 0; r < rounds; ++r) {
            const Rate f = floorRound(programs, {}, seconds);
            const Rate c = callRound(programs, false, seconds);
            const Rate v = callRound(programs, true, seconds);
            if (!f.ok || !c.ok || !v.ok)
                return 1;
            floor.push_back(f.cores);
            floorFps.push_back(f.fps);
            floorDrawn.push_back(f.drawn);
            call.push_back(c.cores);
            callFps.push_back(c.fps);
            callDrawn.push_back(c.drawn);
            voice.push_back(v.cores);
        }
        // The lower bound only keeps a floor of zero from dividing by zero. A call at 0.24 of a
        // core against a floor of 0.20 gives 1.2, within the limit.
        const double ratio = median(call) / std::max(1e-9, median(floor));
        const bool met = ratio <= 1.3;
        const double voicePercent = median(voice) * 100;
        const bool voiceMet = voicePercent <= 5;
        allMet = allMet && met && voiceMet;
        std::printf("video call CPU: %8.2f x the floor (%.3f of a core against %.3f; %.1f fps from the peer, %.1f "
                    "drawn, floor %.1f and %.1f), one side, 640x480 30 fps, median of %d rounds of %.0f s on cores "
                    "%s   limit: <= 1.3 x the floor -> %s\n",
                    ratio, median(call), median(floor), median(callFps), median(callDrawn), median(floorFps),
                    median(floorDrawn), rounds, seconds, qPrintable(programs.cores), verdict(met));
        std::printf("voice call CPU: %8.2f %% of a core, one side, median of %d rounds of %.0f s   limit: <= 5 %% -> %s\n",
                    voicePercent, rounds, seconds, verdict(voiceMet));
        std::fflush(stdout);
    }

    if (wanted("sink")) {
        std::vector<double> app, gl;
        bool glRan = true;
        // Stops at the first round in which qml6glsink gives no frames. A failure of appsink ends
        // the program instead, because that is the sink being judged.
        for (int r = 0; r < rounds && glRan; ++r) {
            const Rate a = floorRound(programs, {QStringLiteral("--sink"), QStringLiteral("appsink")}, seconds / 2);
            const Rate g = floorRound(programs, {QStringLiteral("--sink"), QStringLiteral("qml6glsink")}, seconds / 2);
            if (!a.ok)
                return 1;
            app.push_back(a.perFrameMs);
            glRan = g.ok && g.fps > 0;
            if (glRan)
                gl.push_back(g.perFrameMs);
        }
        const double a = median(app);
        const double g = median(gl);
        // Without qml6glsink there is nothing to compare with, so the goal does not count against
        // the result and the summary says that it did not run.
        const bool met = !glRan || a <= g;
        allMet = allMet && met;
        std::printf("qml6glsink:     %8.2f ms CPU a frame, 640x480 test picture drawn in one view, median of %d%s\n", g,
                    int(gl.size()), glRan ? "" : " (did not run)");
        std::printf("video sink:     %8.2f ms CPU a frame, appsink into a QVideoSink (the app's), the same picture   "
                    "limit: <= qml6glsink's %.2f ms -> %s\n",
                    a, g, verdict(met));
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}
