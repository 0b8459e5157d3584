// The media engine of calls (GStreamer's webrtcbin) as the call engine drives it: two
// engines in one process on loopback with test sources, signalled directly; and the
// descriptions and candidates of a standard browser peer.
#include "TestTimes.h"
#include "TurnRelay.h"
#include "calls/EngineCallMedia.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <functional>

// Runs one or two media engines inside the test process and judges them by what comes out: decoded
// buffers and frames, pictures in video sinks, the process's thread count, and the text of the
// descriptions. A Peer wraps an engine, records its ICE states and candidates from its signals,
// and passes candidates to the peer it points to. connectOneWay negotiates a single direction;
// connectedCall opens both local streams, runs it once each way and waits until all four link ends
// are up. Tests built on connectedCall then check media, switches, teardown or the relay, while
// the others feed descriptions and candidates to the engine directly, some of them from the
// browser texts below. In every test a local stream is opened before its links are made, and links
// are closed before streams.
extern "C" media::Backend *kavrel_media_backend();

namespace {

// Generous: on a loaded machine a call through the relay takes many times its usual
// second or two to connect; a wait only runs this long when something is wrong.
const int kWaitMs = testtime::ms(60000);

// Linux lists one directory per thread of the process here, so the number of entries is the number
// of live threads. Without NoDotAndDotDot the count would be two too high.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Once the threads a stopped pipeline lets go have ended: the count held for a second.
int settledThreadCount()
{
    int last = threadCount();
    // held counts polls in a row that saw the same number, and any change sets it back to 0. With
    // readings 30, 28, 28, ... the first 28 resets it and ten more equal polls, 100 ms apart, end
    // the loop. The cap of 100 rounds ends it after about ten seconds even if the count never
    // settles; the last reading is returned then.
    for (int held = 0, rounds = 0; held < 10 && rounds < 100; ++rounds) {
        // qWait keeps the event loop running, so queued signals and deferred deletions that a
        // teardown still needs are handled while this waits. A plain sleep would hold them up.
        QTest::qWait(100);
        const int now = threadCount();
        held = now == last ? held + 1 : 0;
        last = now;
    }
    return last;
}

// The default options of a Peer, and the base the relay test changes, so a setting added here
// reaches every test in the file.
EngineCallMedia::Options loopback()
{
    EngineCallMedia::Options o;
    o.testSources = true;
    o.localAddresses = {QStringLiteral("127.0.0.1")};
    return o;
}

// ICE may stop at connected or go on to completed, so both count as up. Waiting for just one of
// them could miss a link that works.
bool isUp(CallMedia::IceState s)
{
    return s == CallMedia::IceConnected || s == CallMedia::IceCompleted;
}

// Each direction of a call is its own connection with a sending end at one peer and a receiving
// end at the other. Whatever one side reports for a link therefore belongs to the opposite link
// over there.
CallMedia::Link other(CallMedia::Link link)
{
    return link == CallMedia::Sending ? CallMedia::Receiving : CallMedia::Sending;
}

// One side of a call together with what it has reported. The handlers set up in the constructor
// hold a pointer to this object, so it has to stay at its address for as long as its engine lives.
struct Peer
{
    EngineCallMedia media;
    IceConfig ice; // the servers its links are made with
    QVideoSink ownView;
    QVideoSink peerView;
    // Indexed by the Link value itself, as is the candidates array, so Sending and Receiving have
    // to stay 0 and 1. Just the latest state is kept: a link that was up and then dropped no
    // longer counts as up.
    CallMedia::IceState state[2] = {CallMedia::IceNew, CallMedia::IceNew};
    QList<IceCandidate> candidates[2]; // found, not yet handed to the other side
    // While set, found candidates queue up here instead of going across. Clearing it does not send
    // the queue; handOver does that.
    bool holdCandidates = false;
    // Not owned. It stays null in the tests with a single peer, whose candidates then just collect
    // in the lists above.
    Peer *to = nullptr;

    QStringList candidateTypes; // "host", "relay", ... of the candidates it found

    explicit Peer(EngineCallMedia::Options options = loopback()) : media(std::move(options))
    {
        // Connected before any link can exist, so no early state or candidate is missed. With the
        // engine as context object, the connections end when it is destroyed.
        QObject::connect(&media, &CallMedia::iceStateChanged, &media,
                         [this](CallMedia::Link link, CallMedia::IceState s) { state[link] = s; });
        QObject::connect(&media, &CallMedia::iceCandidate, &media, [this](CallMedia::Link link, IceCandidate c) {
            const QStringList fields = c.candidate.split(QLatin1Char(' '));
            candidateTypes << fields.value(fields.indexOf(QStringLiteral("typ")) + 1);
            if (holdCandidates || !to) {
                candidates[link] << c;
                return;
            }
            // The peer's sending link talks to this side's receiving one.
            (void)to->media.addIceCandidate(other(link), c);
        });
        media.setVideoSink(CallMedia::LocalVideo, &ownView);
        media.setVideoSink(CallMedia::RemoteVideo, &peerView);
    }

    // Passes on the queued candidates of one link in the order they were found. The peer pointer
    // must be set if the queue holds anything.
    void handOver(CallMedia::Link link)
    {
        // The queue is emptied before the loop begins, so a candidate that arrives meanwhile goes
        // into a fresh list and cannot disturb the iteration, and a second call sends nothing
        // twice.
        for (const IceCandidate &c : std::exchange(candidates[link], {}))
            (void)to->media.addIceCandidate(other(link), c);
    }

    bool bothUp() const { return isUp(state[0]) && isUp(state[1]); }
};

// One way: `from`'s sending link offers, `to`'s receiving link answers, as the call
// engine does it.
void connectOneWay(Peer &from, Peer &to, bool video, bool candidatesFirst)
{
    // The servers are read at this moment, so a test has to fill in ice before connecting. The
    // tracks come next because the offer describes what the connection already carries.
    from.media.createConnection(CallMedia::Sending, from.ice);
    from.media.addLocalTracks(CallMedia::Sending);
    // waitFor runs a nested event loop until the task ends. Signals of both peers, candidates
    // among them, can therefore be delivered during any of these steps.
    const SessionDescription offer = QCoro::waitFor(from.media.createOffer(CallMedia::Sending, video));
    // Applying the local description is what starts the search for candidates in WebRTC, so the
    // wait further down for a first candidate can only succeed after this.
    QCoro::waitFor(from.media.setLocalDescription(CallMedia::Sending, offer));
    to.media.createConnection(CallMedia::Receiving, to.ice);
    if (candidatesFirst) {
        // Candidates that reach a link before its description are kept for it.
        QTRY_VERIFY_WITH_TIMEOUT(!from.candidates[CallMedia::Sending].isEmpty(), kWaitMs);
        // Works only while the sender holds its candidates; otherwise its queue stays empty and
        // the wait above runs out. Candidates found after this point stay queued until
        // connectedCall hands them over.
        from.handOver(CallMedia::Sending);
    }
    // The receiver needs the offer before it can form an answer. That answer is applied at the
    // receiver first and then at the sender, which completes the exchange on both ends.
    QCoro::waitFor(to.media.setRemoteDescription(CallMedia::Receiving, offer));
    const SessionDescription answer = QCoro::waitFor(to.media.createAnswer(CallMedia::Receiving, video));
    QCoro::waitFor(to.media.setLocalDescription(CallMedia::Receiving, answer));
    QCoro::waitFor(from.media.setRemoteDescription(CallMedia::Sending, answer));
}

// Ends the links and both streams but leaves the Peer itself usable: the thread test connects the
// same two peers again after this.
void close(Peer &p)
{
    // In the call engine's order.
    p.media.closeConnections();
    p.media.closeLocalStream();
    p.media.closeRemoteStream();
}

// A browser's offer for a call with sound and picture: BUNDLE, extension headers,
// several codecs with retransmission and redundancy, its fingerprint per media line.
const char kBrowserOffer[] =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS 5e3b1c\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Yx9Q\r\n"
    "a=ice-pwd:gbmBzOalZbRdN3nDCHmNjHwF\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "7B:8B:F0:65:5F:78:E2:51:3B:AC:6F:F3:3F:46:1B:35:DC:B8:5F:64:1A:24:C2:43:F0:A1:58:D0:A1:2C:19:08\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=sendrecv\r\n"
    "a=msid:5e3b1c 9a0f2d\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=fmtp:63 111/111\r\n"
    "a=rtpmap:9 G722/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:13 CN/8000\r\n"
    "a=rtpmap:110 telephone-event/48000\r\n"
    "a=rtpmap:126 telephone-event/8000\r\n"
    "a=ssrc:3735928559 cname:q2Lw0bVdN1k5fX7c\r\n"
    "a=ssrc:3735928559 msid:5e3b1c 9a0f2d\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99 102 103\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Yx9Q\r\n"
    "a=ice-pwd:gbmBzOalZbRdN3nDCHmNjHwF\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "7B:8B:F0:65:5F:78:E2:51:3B:AC:6F:F3:3F:46:1B:35:DC:B8:5F:64:1A:24:C2:43:F0:A1:58:D0:A1:2C:19:08\r\n"
    "a=setup:actpass\r\n"
    "a=mid:1\r\n"
    "a=extmap:14 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:13 urn:3gpp:video-orientation\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=sendrecv\r\n"
    "a=msid:5e3b1c 7c4e8a\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 goog-remb\r\n"
    "a=rtcp-fb:96 transport-cc\r\n"
    "a=rtcp-fb:96 ccm fir\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "a=rtpmap:98 VP9/90000\r\n"
    "a=rtcp-fb:98 nack pli\r\n"
    "a=fmtp:98 profile-id=0\r\n"
    "a=rtpmap:99 rtx/90000\r\n"
    "a=fmtp:99 apt=98\r\n"
    "a=rtpmap:102 H264/90000\r\n"
    "a=rtcp-fb:102 nack pli\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
    "a=rtpmap:103 rtx/90000\r\n"
    "a=fmtp:103 apt=102\r\n"
    "a=ssrc-group:FID 1234567 7654321\r\n"
    "a=ssrc:1234567 cname:q2Lw0bVdN1k5fX7c\r\n"
    "a=ssrc:7654321 cname:q2Lw0bVdN1k5fX7c\r\n";

// Another browser's forms: the fingerprint once for the session, other payload types,
// the candidates inside the description and their end marked there.
const char kOtherBrowserOffer[] =
    "v=0\r\n"
    "o=mozilla...THIS_IS_SDPARTA-99.0 5112926483652433164 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=fingerprint:sha-256 "
    "2E:61:2C:7D:7F:4E:0A:43:9C:38:57:A9:C6:0B:6C:49:5A:2C:2F:8E:6B:0E:61:6C:9F:4B:B4:31:8D:52:7A:0C\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "a=ice-options:trickle\r\n"
    "a=msid-semantic:WMS *\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 109 9 0 8 101\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=candidate:0 1 UDP 2122252543 127.0.0.1 50420 typ host\r\n"
    "a=candidate:1 1 TCP 2105524479 127.0.0.1 9 typ host tcptype active\r\n"
    "a=sendrecv\r\n"
    "a=end-of-candidates\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:2/recvonly urn:ietf:params:rtp-hdrext:csrc-audio-level\r\n"
    "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=fmtp:109 maxplaybackrate=48000;stereo=1;useinbandfec=1\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ice-pwd:9b3e1e4f0c6d4e2a8f7b5c3d1e0f2a4b\r\n"
    "a=ice-ufrag:4f1a2b3c\r\n"
    "a=mid:0\r\n"
    "a=msid:{7d2e} {1a3f}\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:109 opus/48000/2\r\n"
    "a=rtpmap:9 G722/8000/1\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=setup:actpass\r\n"
    "a=ssrc:2864134121 cname:{b6a5c4d3}\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 120 124 121 125 126\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=sendrecv\r\n"
    "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=extmap:4 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:5 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=fmtp:126 profile-level-id=42e01f;level-asymmetry-allowed=1;packetization-mode=1\r\n"
    "a=fmtp:120 max-fs=12288;max-fr=60\r\n"
    "a=fmtp:124 apt=120\r\n"
    "a=fmtp:121 max-fs=12288;max-fr=60\r\n"
    "a=fmtp:125 apt=121\r\n"
    "a=ice-pwd:9b3e1e4f0c6d4e2a8f7b5c3d1e0f2a4b\r\n"
    "a=ice-ufrag:4f1a2b3c\r\n"
    "a=mid:1\r\n"
    "a=msid:{7d2e} {5c6b}\r\n"
    "a=rtcp-fb:120 nack\r\n"
    "a=rtcp-fb:120 nack pli\r\n"
    "a=rtcp-fb:120 ccm fir\r\n"
    "a=rtcp-fb:120 goog-remb\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=rtpmap:120 VP8/90000\r\n"
    "a=rtpmap:124 rtx/90000\r\n"
    "a=rtpmap:121 VP9/90000\r\n"
    "a=rtpmap:125 rtx/90000\r\n"
    "a=rtpmap:126 H264/90000\r\n"
    "a=setup:actpass\r\n"
    "a=ssrc:1797433523 cname:{b6a5c4d3}\r\n";

// A browser's answer to this side's offer; %AUDIO% and %VIDEO% are the offer's mids.
const char kBrowserAnswer[] =
    "v=0\r\n"
    "o=- 2927315938217445391 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE %AUDIO% %VIDEO%\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Qe3r\r\n"
    "a=ice-pwd:Hs0vq2Kb1x9Lw7c5Pz3m8Ytn\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "AA:0C:94:55:2E:7B:3A:5D:11:6F:C0:9E:42:73:B8:1D:66:9A:0F:E4:28:C7:53:B1:9D:04:7E:6A:3F:88:21:D5\r\n"
    "a=setup:active\r\n"
    "a=mid:%AUDIO%\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=recvonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Qe3r\r\n"
    "a=ice-pwd:Hs0vq2Kb1x9Lw7c5Pz3m8Ytn\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "AA:0C:94:55:2E:7B:3A:5D:11:6F:C0:9E:42:73:B8:1D:66:9A:0F:E4:28:C7:53:B1:9D:04:7E:6A:3F:88:21:D5\r\n"
    "a=setup:active\r\n"
    "a=mid:%VIDEO%\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=recvonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtcp-fb:96 ccm fir\r\n";

// QCoro::waitFor does not come back from a task that throws: this one catches.
QCoro::Task<bool> refused(QCoro::Task<void> task)
{
    // The awaited task rethrows its exception at co_await, inside this try, so the caller gets an
    // ordinary bool that waitFor can return. Only CallMediaError counts as a refusal; another
    // exception type is not caught here.
    try {
        co_await std::move(task);
    } catch (const CallMediaError &) {
        co_return true;
    }
    co_return false;
}

// Returns whole lines in the order of the text, so with sound before picture in a description,
// entry 0 belongs to sound and entry 1 to picture. The prefix is matched with case, and lines must
// end in CRLF to be told apart.
QStringList linesOf(const QString &sdp, const QString &prefix)
{
    QStringList out;
    for (const QString &l : sdp.split(QStringLiteral("\r\n")))
        if (l.startsWith(prefix))
            out << l;
    return out;
}

} // namespace

// Qt Test runs the private slots and takes the rows of a test from the slot of the same name
// ending in _data. connectedCall stands outside the slots section so that it is not run as a test
// of its own.
class TestCallMedia : public QObject
{
    Q_OBJECT

    // alice and bob connect both ways and each receives the other's media.
    void connectedCall(Peer &alice, Peer &bob, bool video, bool candidatesFirst = false)
    {
        // Set before anything is negotiated, because the candidate handler looks at this pointer
        // as soon as the first candidate is found.
        alice.to = &bob;
        bob.to = &alice;
        alice.holdCandidates = bob.holdCandidates = candidatesFirst;
        // Both sides capture at the same size, which bothWaysOnLoopback later expects of the frame
        // it receives.
        const CallMedia::Capture capture{video, 320, 240};
        QVERIFY(QCoro::waitFor(alice.media.openLocalStream(capture)));
        QVERIFY(QCoro::waitFor(bob.media.openLocalStream(capture)));
        QCOMPARE(alice.media.hasVideoTrack(), video);
        // Two separate connections make up the call, one for each direction, each with its own
        // offer and answer.
        connectOneWay(alice, bob, video, candidatesFirst);
        connectOneWay(bob, alice, video, candidatesFirst);
        // Cleared before the queues are flushed: anything found from now on goes straight across,
        // and the loop delivers what was held. The other way round, a candidate found in between
        // would stay behind. Without holding, the queues are empty and the loop does nothing.
        alice.holdCandidates = bob.holdCandidates = false;
        for (Peer *p : {&alice, &bob})
            for (auto link : {CallMedia::Sending, CallMedia::Receiving})
                p->handOver(link);
        QTRY_VERIFY_WITH_TIMEOUT(alice.bothUp() && bob.bothUp(), kWaitMs);
    }

private slots:
    void initTestCase()
    {
        // Linked in: the loader finds the library without looking beside the program.
        media::Backend *backend = kavrel_media_backend();
        // When a check fails in initTestCase, Qt Test runs none of the test functions, so they can
        // rely on the backend being there.
        QVERIFY(backend);
        // The peers' own video sinks are Qt Multimedia objects: as a view would, ready
        // GStreamer before the first of them.
        backend->prepareMultimedia();
    }

    void bothWaysOnLoopback_data()
    {
        // Column names and types must match the QFETCH lines of the test, which looks the values
        // up by name while it runs.
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("candidatesFirst");
        QTest::newRow("video") << true << false;
        QTest::newRow("voice") << false << false;
        QTest::newRow("candidates before the descriptions") << true << true;
    }

    void bothWaysOnLoopback()
    {
        QFETCH(bool, video);
        QFETCH(bool, candidatesFirst);
        Peer alice, bob;
        // The spies exist before the call does, as a spy counts only what is emitted after it was
        // made.
        QSignalSpy aliceStream(&alice.media, &CallMedia::remoteStreamAdded);
        QSignalSpy bobFrames(&bob.peerView, &QVideoSink::videoFrameChanged);
        QSignalSpy aliceOwnFrames(&alice.ownView, &QVideoSink::videoFrameChanged);
        connectedCall(alice, bob, video, candidatesFirst);
        // A failed QVERIFY returns only from the function it stands in, here connectedCall.
        // Without this check the test would go on with peers that never connected and sit through
        // the next long wait. The wait just below asks for more than 25 buffers of 20 ms, over
        // half a second of sound.
        if (QTest::currentTestFailed())
            return;
        // Decoded sound (20 ms buffers) and pictures reach both sides' sinks.
        QTRY_VERIFY_WITH_TIMEOUT(alice.media.received().audioBuffers > 25 && bob.media.received().audioBuffers > 25,
                                 kWaitMs);
        // The remote stream is announced once per call, not once per track: the rows with sound
        // and picture expect 1 just as the voice row does.
        QCOMPARE(aliceStream.size(), 1);
        // Checked after sound has flowed for a while, so a picture wrongly sent in a voice call
        // has had time to show up.
        if (!video) {
            QCOMPARE(alice.media.received().videoFrames, 0u);
            QCOMPARE(bobFrames.size(), 0);
            close(alice);
            close(bob);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(alice.media.received().videoFrames > 10 && bob.media.received().videoFrames > 10,
                                 kWaitMs);
        // The views get them on the UI thread, at the size asked for.
        QTRY_VERIFY_WITH_TIMEOUT(bobFrames.size() > 5 && aliceOwnFrames.size() > 5, kWaitMs);
        const QVideoFrame frame = bob.peerView.videoFrame();
        QCOMPARE(frame.size(), QSize(320, 240));
        // A view that goes stops getting frames; the media goes on.
        bob.media.setVideoSink(CallMedia::RemoteVideo, nullptr);
        // Lets a frame already queued for the view land before the count is taken. Otherwise it
        // could arrive later and break the comparison below.
        QTest::qWait(200);
        const qsizetype drawn = bobFrames.size();
        const quint64 received = bob.media.received().videoFrames;
        // More than five further frames must be decoded before the view's count is compared, which
        // shows that the count stands still because the view is gone and not because the video
        // stopped.
        QTRY_VERIFY_WITH_TIMEOUT(bob.media.received().videoFrames > received + 5, kWaitMs);
        QCOMPARE(bobFrames.size(), drawn);
        // The views outlive the call: it ends leaving no picture in them.
        QTRY_VERIFY_WITH_TIMEOUT(alice.peerView.videoFrame().isValid() && alice.ownView.videoFrame().isValid(), kWaitMs);
        // Both of alice's views held a valid picture right before this, so the invalid frames
        // checked below mean that closing cleared them, not that none had ever come.
        close(alice);
        close(bob);
        QVERIFY(!alice.media.hasConnection(CallMedia::Sending) && !alice.media.hasAudioTrack());
        QTest::qWait(100); // a frame still on its way stays out
        QVERIFY(!alice.peerView.videoFrame().isValid());
        QVERIFY(!alice.ownView.videoFrame().isValid());
    }

    void switchesActOnTheRealTracks()
    {
        Peer alice, bob;
        connectedCall(alice, bob, true);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy aliceOwnFrames(&alice.ownView, &QVideoSink::videoFrameChanged);
        QTRY_VERIFY_WITH_TIMEOUT(bob.media.received().videoFrames > 5 && aliceOwnFrames.size() > 0, kWaitMs);
        // The camera off: the pictures on their way arrive, then none follows, and
        // none is shown here.
        alice.media.setCameraEnabled(false);
        // Starts at 0 although frames have already arrived, so the first poll sees a difference,
        // stores the real count and restarts the timer.
        quint64 frames = 0;
        QElapsedTimer sinceLast;
        sinceLast.start();
        // Polled by the wait below, it turns true once the count has stood still for over a
        // second. If the last new frame is noticed 200 ms in, the earliest end is just past 1200
        // ms. This leaves room for pictures that were under way when the camera went off.
        const auto stopped = [&] {
            if (bob.media.received().videoFrames != frames) {
                frames = bob.media.received().videoFrames;
                sinceLast.restart();
            }
            return sinceLast.elapsed() > 1000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), kWaitMs);
        // Both counts must now stand still: the own view over these 300 ms, and the peer's decoded
        // frames since the quiet second began.
        const qsizetype own = aliceOwnFrames.size();
        QTest::qWait(300);
        QCOMPARE(aliceOwnFrames.size(), own);
        QCOMPARE(bob.media.received().videoFrames, frames);
        alice.media.setCameraEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(bob.media.received().videoFrames > frames + 5, kWaitMs);
        // The test sources have two cameras: switching goes to the back one and back.
        QCOMPARE(QCoro::waitFor(alice.media.switchCamera()), false);
        QCOMPARE(QCoro::waitFor(alice.media.switchCamera()), true);
        // Read again after both switches, so the frames awaited next are counted from the end of
        // the switching and not from before it.
        frames = bob.media.received().videoFrames;
        QTRY_VERIFY_WITH_TIMEOUT(bob.media.received().videoFrames > frames + 5, kWaitMs);
        // Turning the camera off and on and switching it twice must not cost the call any of its
        // links.
        QVERIFY(alice.bothUp() && bob.bothUp());
        close(alice);
        close(bob);
    }

    void closingReleasesThePipelinesAndThreads()
    {
        Peer alice, bob;
        // The first call loads what GStreamer keeps for the process.
        connectedCall(alice, bob, true);
        if (QTest::currentTestFailed())
            return;
        close(alice);
        close(bob);
        // Read once they ended, so that a pipeline kept alive (with its ICE threads)
        // is not hidden behind threads still on their way out.
        const int threads = settledThreadCount();
        // Repeating the call makes a leak add up, and each round is measured against the same
        // starting count.
        for (int i = 0; i < 3; ++i) {
            connectedCall(alice, bob, true);
            if (QTest::currentTestFailed())
                return;
            // Shows that the count reacts to a running call. If it did not, the check after
            // closing would pass without proving anything.
            QVERIFY(threadCount() > threads);
            close(alice);
            close(bob);
            QVERIFY(!alice.media.hasConnection(CallMedia::Receiving) && !alice.media.hasVideoTrack());
            // Threads end some time after the close, hence the wait. At most the earlier count is
            // asked for, not exactly that count, as some threads counted then may have ended
            // since.
            QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threads, kWaitMs);
        }
    }

    // ICE limited to relay candidates: the call goes through a TURN relay on loopback.
    void aRelayOnlyCallGoesThroughTheRelay()
    {
        // Without the relay program the test is reported as skipped, not as failed.
        if (TurnRelay::program().isEmpty())
            QSKIP("coturn is not installed");
        TurnRelay relay;
        QVERIFY(relay.start(kWaitMs));

        EngineCallMedia::Options relayOnly = loopback();
        relayOnly.relayOnly = true;
        Peer alice(relayOnly), bob(relayOnly);
        const IceConfig ice{{}, relay.url(), QString::fromLatin1(TurnRelay::user),
                            QString::fromLatin1(TurnRelay::credential)};
        // Has to happen before connectedCall, since connectOneWay passes these settings to
        // createConnection and does not look at them again.
        alice.ice = bob.ice = ice;
        connectedCall(alice, bob, true);
        // A block instead of an early return, so that a call that failed to connect still reaches
        // the check that the relay stops.
        if (!QTest::currentTestFailed()) {
            // One side is checked for pictures and the other for sound, so each direction of the
            // call has to carry media through the relay.
            QTRY_VERIFY_WITH_TIMEOUT(alice.media.received().videoFrames > 10 && bob.media.received().audioBuffers > 25,
                                     kWaitMs);
            // Only relayed addresses were offered.
            QVERIFY(!alice.candidateTypes.isEmpty());
            // Every recorded type has to be "relay", as one of another kind makes the counts
            // differ. The check above for an empty list is needed because 0 of 0 would pass as
            // well.
            QCOMPARE(alice.candidateTypes.count(QStringLiteral("relay")), alice.candidateTypes.size());
            close(alice);
            close(bob);
        }
        QVERIFY(relay.stop());
    }

    // What this side offers and answers is the WebRTC a browser takes.
    void ownDescriptionsAreOrdinaryWebRtc()
    {
        Peer alice, bob;
        alice.to = &bob;
        bob.to = &alice;
        QVERIFY(QCoro::waitFor(alice.media.openLocalStream({true, 320, 240})));
        QVERIFY(QCoro::waitFor(bob.media.openLocalStream({true, 320, 240})));
        alice.media.createConnection(CallMedia::Sending, {});
        alice.media.addLocalTracks(CallMedia::Sending);
        const SessionDescription offer = QCoro::waitFor(alice.media.createOffer(CallMedia::Sending, true));
        // The offer is turned into JSON and then a map, the form signalling would carry, and must
        // pass the input check under its expected type.
        QVERIFY(CallInput::description(offer.toJson().toVariantMap(), QStringLiteral("offer")));
        const QString sdp = offer.sdp;
        const QStringList m = linesOf(sdp, QStringLiteral("m="));
        QCOMPARE(m.size(), 2);
        // Port 9 is the usual placeholder while candidates travel separately, the profile stands
        // for SRTP keyed by DTLS, and 111 must be the first payload type listed.
        QVERIFY(m[0].startsWith(QLatin1String("m=audio 9 UDP/TLS/RTP/SAVPF 111")));
        QVERIFY(m[1].startsWith(QLatin1String("m=video 9 UDP/TLS/RTP/SAVPF 96")));
        const QStringList mids = linesOf(sdp, QStringLiteral("a=mid:"));
        QCOMPARE(mids.size(), 2);
        // The engine picks its own mids, so the expected group line is built from them. mid(6)
        // cuts off the six characters of "a=mid:".
        QCOMPARE(linesOf(sdp, QStringLiteral("a=group:BUNDLE ")),
                 QStringList{QStringLiteral("a=group:BUNDLE %1 %2").arg(mids[0].mid(6), mids[1].mid(6))});
        // Codec names in SDP may be written in either case, so these patterns ignore it.
        QVERIFY(sdp.contains(QRegularExpression(QStringLiteral("a=rtpmap:111 opus/48000/2\r\n"),
                                                QRegularExpression::CaseInsensitiveOption)));
        QVERIFY(sdp.contains(QRegularExpression(QStringLiteral("a=rtpmap:96 VP8/90000\r\n"),
                                                QRegularExpression::CaseInsensitiveOption)));
        QVERIFY(linesOf(sdp, QStringLiteral("a=fingerprint:sha-256 ")).size() >= 1);
        // Splitting first compares entire lines, one of each per media section. A plain search
        // would also count a longer attribute such as "a=rtcp-mux-only".
        QCOMPARE(sdp.split(QStringLiteral("\r\n")).count(QStringLiteral("a=setup:actpass")), 2);
        QCOMPARE(sdp.split(QStringLiteral("\r\n")).count(QStringLiteral("a=rtcp-mux")), 2);
        // Each link carries media one way, so both sections are send-only here and the answer
        // below must mirror them as receive-only.
        QCOMPARE(sdp.split(QStringLiteral("\r\n")).count(QStringLiteral("a=sendonly")), 2);
        QVERIFY(!linesOf(sdp, QStringLiteral("a=ice-ufrag:")).isEmpty());
        QVERIFY(!linesOf(sdp, QStringLiteral("a=ice-pwd:")).isEmpty());
        // Exactly two mappings: with Opus and VP8 found above, no further codec can be on offer.
        QCOMPARE(linesOf(sdp, QStringLiteral("a=rtpmap:")).size(), 2);

        // The answer of the other side's receiving link.
        QCoro::waitFor(alice.media.setLocalDescription(CallMedia::Sending, offer));
        bob.media.createConnection(CallMedia::Receiving, {});
        QCoro::waitFor(bob.media.setRemoteDescription(CallMedia::Receiving, offer));
        const SessionDescription answer = QCoro::waitFor(bob.media.createAnswer(CallMedia::Receiving, true));
        QVERIFY(CallInput::description(answer.toJson().toVariantMap(), QStringLiteral("answer")));
        QCOMPARE(linesOf(answer.sdp, QStringLiteral("a=recvonly")).size(), 2);
        // An answer has to repeat the offer's mids in the same order, or the two sides could not
        // match their media sections.
        QCOMPARE(linesOf(answer.sdp, QStringLiteral("a=mid:")), mids);
        // The offer leaves the DTLS role open with actpass, so the answerer must settle on active
        // or passive. Either is fine as long as both sections have decided.
        QVERIFY(linesOf(answer.sdp, QStringLiteral("a=setup:active")).size()
                    + linesOf(answer.sdp, QStringLiteral("a=setup:passive")).size()
                == 2);
        QVERIFY(!linesOf(answer.sdp, QStringLiteral("a=fingerprint:")).isEmpty());
        close(alice);
        close(bob);
    }

    void aBrowsersOfferIsAnswered_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::newRow("fingerprint per line, many codecs") << QString::fromLatin1(kBrowserOffer);
        QTest::newRow("session fingerprint, candidates inside") << QString::fromLatin1(kOtherBrowserOffer);
    }

    void aBrowsersOfferIsAnswered()
    {
        QFETCH(QString, offer);
        Peer bob;
        QVERIFY(QCoro::waitFor(bob.media.openLocalStream({true, 320, 240})));
        bob.media.createConnection(CallMedia::Receiving, {});
        // The text must pass the input check as well, so an offer rejected there would fail before
        // the engine sees it.
        QVERIFY(CallInput::description(QVariantMap{{QStringLiteral("sdp"), offer}, {QStringLiteral("type"), "offer"}},
                                       QStringLiteral("offer")));
        QCoro::waitFor(bob.media.setRemoteDescription(CallMedia::Receiving, {offer, QStringLiteral("offer")}));
        const SessionDescription answer = QCoro::waitFor(bob.media.createAnswer(CallMedia::Receiving, true));
        // Opus and VP8 only, each under the offer's own payload type.
        const QStringList rtpmaps = linesOf(answer.sdp, QStringLiteral("a=rtpmap:"));
        QCOMPARE(rtpmaps.size(), 2);
        // Tells the two offers apart by their own text: one maps Opus to 109 and VP8 to 120, the
        // other to 111 and 96. An answer with fixed numbers would fail one of the rows.
        const QString opusType = offer.contains(QLatin1String("a=rtpmap:109 opus")) ? "109" : "111";
        const QString vp8Type = offer.contains(QLatin1String("a=rtpmap:120 VP8")) ? "120" : "96";
        QVERIFY2(rtpmaps[0].compare(QStringLiteral("a=rtpmap:%1 opus/48000/2").arg(opusType), Qt::CaseInsensitive) == 0,
                 qPrintable(rtpmaps[0]));
        QVERIFY2(rtpmaps[1].compare(QStringLiteral("a=rtpmap:%1 VP8/90000").arg(vp8Type), Qt::CaseInsensitive) == 0,
                 qPrintable(rtpmaps[1]));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(linesOf(answer.sdp, QStringLiteral("a=mid:")),
                 (QStringList{QStringLiteral("a=mid:0"), QStringLiteral("a=mid:1")}));
        QCOMPARE(linesOf(answer.sdp, QStringLiteral("a=recvonly")).size(), 2);
        // Applying the answer also checks that the engine accepts its own text as a local
        // description.
        QCoro::waitFor(bob.media.setLocalDescription(CallMedia::Receiving, answer));
        close(bob);
    }

    void aBrowsersAnswerIsTaken()
    {
        Peer alice;
        QVERIFY(QCoro::waitFor(alice.media.openLocalStream({true, 320, 240})));
        alice.media.createConnection(CallMedia::Sending, {});
        alice.media.addLocalTracks(CallMedia::Sending);
        const SessionDescription offer = QCoro::waitFor(alice.media.createOffer(CallMedia::Sending, true));
        // An answer can only be applied to a connection that has its own offer set, so this comes
        // before the browser's reply.
        QCoro::waitFor(alice.media.setLocalDescription(CallMedia::Sending, offer));
        const QStringList mids = linesOf(offer.sdp, QStringLiteral("a=mid:"));
        QCOMPARE(mids.size(), 2);
        // The mids are known only once the offer exists, so the template is filled in from it.
        // Sound is the offer's first section, hence mids[0]; each placeholder is replaced both in
        // the group line and in its own mid line.
        const QString answer = QString::fromLatin1(kBrowserAnswer)
                                   .replace(QLatin1String("%AUDIO%"), mids[0].mid(6))
                                   .replace(QLatin1String("%VIDEO%"), mids[1].mid(6));
        QCoro::waitFor(alice.media.setRemoteDescription(CallMedia::Sending, {answer, QStringLiteral("answer")}));
        QVERIFY(alice.media.hasConnection(CallMedia::Sending));
        close(alice);
    }

    // DTLS-SRTP always: a peer without it is refused, never answered in the clear.
    void descriptionsWithoutDtlsSrtpAreRefused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Each row is a text replacement in an otherwise acceptable offer, so the refusal can be
        // put down to that one change.
        QTest::newRow("plain RTP") << "UDP/TLS/RTP/SAVPF" << "RTP/AVP";
        QTest::newRow("SRTP without DTLS") << "UDP/TLS/RTP/SAVPF" << "RTP/SAVPF";
        // The lines stay in place but under an attribute name that means nothing, so the offer no
        // longer states a fingerprint.
        QTest::newRow("no fingerprint") << "a=fingerprint:" << "a=x-fingerprint:";
        QTest::newRow("no media") << "m=" << "x=";
    }

    void descriptionsWithoutDtlsSrtpAreRefused()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Peer bob;
        QVERIFY(QCoro::waitFor(bob.media.openLocalStream({true, 320, 240})));
        bob.media.createConnection(CallMedia::Receiving, {});
        // replace changes each occurrence, so both media sections are altered and neither keeps
        // the original form.
        const QString offer = QString::fromLatin1(kBrowserOffer).replace(from, to);
        QVERIFY(QCoro::waitFor(
            refused(bob.media.setRemoteDescription(CallMedia::Receiving, {offer, QStringLiteral("offer")}))));
        close(bob);
    }

    void candidateForms_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("mline");
        QTest::addColumn<bool>("taken");
        QTest::newRow("host") << "candidate:842163049 1 udp 2122260223 127.0.0.1 54321 typ host generation 0 "
                                 "ufrag Yx9Q network-id 1"
                              << 0 << true;
        QTest::newRow("reflexive") << "candidate:1467250027 1 udp 1686052607 127.0.0.2 46154 typ srflx raddr "
                                      "127.0.0.1 rport 54321 generation 0 ufrag Yx9Q network-id 1 network-cost 10"
                                   << 0 << true;
        QTest::newRow("relay") << "candidate:3 1 udp 41885439 127.0.0.3 61000 typ relay raddr 127.0.0.2 rport 46154"
                               << 0 << true;
        QTest::newRow("tcp") << "candidate:4 1 tcp 1518280447 127.0.0.1 9 typ host tcptype active generation 0"
                             << 0 << true;
        QTest::newRow("upper case transport") << "candidate:0 1 UDP 2122252543 127.0.0.1 50420 typ host" << 0 << true;
        // Line index 1 is the video section of the browser offer, which shares its transport with
        // the audio section through the bundle.
        QTest::newRow("second line of a bundle") << "candidate:5 1 udp 2122260223 127.0.0.1 54322 typ host" << 1
                                                 << true;
        QTest::newRow("with a= prefix") << "a=candidate:6 1 udp 2122260223 127.0.0.1 54323 typ host" << 0 << true;
        // An empty candidate string is the standard way to say that no more will follow, so it
        // must be accepted and not taken for a malformed one.
        QTest::newRow("end of candidates") << "" << 0 << true;
        QTest::newRow("end of candidates, attribute") << "a=end-of-candidates" << 0 << true;
        QTest::newRow("too short") << "candidate:1 1 udp 2122260223 127.0.0.1" << 0 << false;
        QTest::newRow("other transport") << "candidate:1 1 sctp 2122260223 127.0.0.1 9 typ host" << 0 << false;
        // Ports end at 65535, so 70000 must be turned down although the rest of the line is well
        // formed.
        QTest::newRow("port out of range") << "candidate:1 1 udp 2122260223 127.0.0.1 70000 typ host" << 0 << false;
        // Differs from a good line by a single letter, "type" for "typ", so a loose search for the
        // keyword would wrongly let it through.
        QTest::newRow("no typ") << "candidate:1 1 udp 2122260223 127.0.0.1 9 type host" << 0 << false;
        QTest::newRow("unknown type") << "candidate:1 1 udp 2122260223 127.0.0.1 9 typ bogus" << 0 << false;
        QTest::newRow("negative line") << "candidate:1 1 udp 2122260223 127.0.0.1 9 typ host" << -1 << false;
    }

    void candidateForms()
    {
        QFETCH(QString, candidate);
        QFETCH(int, mline);
        QFETCH(bool, taken);
        Peer bob;
        QVERIFY(QCoro::waitFor(bob.media.openLocalStream({true, 320, 240})));
        bob.media.createConnection(CallMedia::Receiving, {});
        // The description is set first, so each candidate meets a link that already knows its
        // media sections. The earlier arrival is covered by the loopback test that holds
        // candidates back.
        QCoro::waitFor(
            bob.media.setRemoteDescription(CallMedia::Receiving, {QString::fromLatin1(kBrowserOffer), "offer"}));
        // refused gives true for a rejected candidate, hence the negation. The line number also
        // serves as the mid, which fits because the browser offer names its sections 0 and 1. The
        // check that follows holds for the rejected rows too: a bad candidate must not cost the
        // link.
        QCOMPARE(!QCoro::waitFor(refused(
                     bob.media.addIceCandidate(CallMedia::Receiving, {candidate, QString::number(mline), mline}))),
                 taken);
        // A taken candidate leaves the link working.
        QVERIFY(bob.media.hasConnection(CallMedia::Receiving));
        close(bob);
    }
};

// Supplies main with an application object and event loop, which the signals and waits above
// depend on. The moc output is included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestCallMedia)
#include "tst_callmedia.moc"
