/*
 * Runs one call from start to end over two one-way links: this side offers on Sending and answers
 * the peer's offer on Receiving. A placed call goes through call(), onAnswer() and connectLinks();
 * an accepted one goes through accept() and waits for the peer's offer, which makes onOffer()
 * connect too. When ICE is up on both links, successConnect() starts the clock. Endings go through
 * close(), which raises m_generation; coroutines compare it after a wait and stop if their call is
 * over. Signals that come before agree() are ignored.
 */
#include "calls/VymCall.h"

#include "calls/CallSignals.h"
#include "core/Log.h"
#include "core/SharedRules.h"
#include "calls/VideoCaller.h"
#include "core/VymSound.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QQmlEngine>

namespace {

// Shared by the whole process; VideoCaller reads the card and ask times from here too.
VymCall::Timings g_timings;


} // namespace

void VymCall::setTimings(Timings timings)
{
    g_timings = timings;
}

VymCall::Timings VymCall::timings()
{
    return g_timings;
}

VymCall::VymCall(QObject *parent) : QObject(parent)
{
    // These three fire once per start. The duration timer is left out because it must repeat.
    for (QTimer *t : {&m_ringTimer, &m_connectTimer, &m_failTimer})
        t->setSingleShot(true);
    // Nobody took the placed call in time. The peer is told first, while m_peer still holds its
    // id; cancel() clears it.
    connect(&m_ringTimer, &QTimer::timeout, this, [this] {
        if (m_connectState == ConnectState::connected)
            return;
        core::logged(CallSignals::cancelCall(m_peer.userId), lcCalls(), "ring-out cancel");
        core::logged(cancel(true, CancelType::timeout), lcCalls(), "ring-out");
    });
    // Covers the time from connectLinks() to both links being up, including an answer to the peer
    // that failed without a state change.
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_connectState == ConnectState::connected)
            return;
        toast(QStringLiteral("Connection timeout"));
        core::logged(cancel(false, CancelType::timeout), lcCalls(), "connect timeout");
    });
    // Runs a while after enterFail(), so the failed state stays visible before the call is closed.
    connect(&m_failTimer, &QTimer::timeout, this, [this] {
        toast(QStringLiteral("Connect failed"));
        core::logged(cancel(false, CancelType::failed), lcCalls(), "failure report");
    });
    for (auto link : {CallMedia::Sending, CallMedia::Receiving}) {
        // One timer per link, so that one link coming back does not end the grace of the other.
        m_graceTimers[link].setSingleShot(true);
        connect(&m_graceTimers[link], &QTimer::timeout, this,
                [this] { core::logged(hangUp(QStringLiteral("dropped")), lcCalls(), "a dropped link"); });
    }
    connect(&m_durationTimer, &QTimer::timeout, this, [this] {
        setSeconds(m_seconds + 1);
        if (m_onTimeChange)
            m_onTimeChange(m_seconds);
    });
    // An empty pointer installs the unavailable media, so m_media is set from here on and the
    // methods need no null test.
    setMedia({});
}

VymCall *VymCall::getInstance()
{
    static VymCall *self = new VymCall(QCoreApplication::instance());
    return self;
}

VymCall *VymCall::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(getInstance(), QQmlEngine::CppOwnership);
    return getInstance();
}

// Replacing the media destroys the old object, and its connections go with it. The new one gets
// the sinks already registered, since the views do not register again.
void VymCall::setMedia(std::unique_ptr<CallMedia> media)
{
    m_media = media ? std::move(media) : makeUnavailableCallMedia();
    connect(m_media.get(), &CallMedia::iceCandidate, this, &VymCall::onMediaCandidate);
    connect(m_media.get(), &CallMedia::iceStateChanged, this, &VymCall::onIceState);
    connect(m_media.get(), &CallMedia::remoteStreamAdded, this, &VymCall::onRemoteStream);
    for (auto view : {CallMedia::LocalVideo, CallMedia::RemoteVideo})
        m_media->setVideoSink(view, m_videoSinks[view]);
}

// Kept here as well as in the media, so setMedia() can pass it to a replacement.
void VymCall::setVideoSink(bool peer, QObject *videoSink)
{
    const auto view = peer ? CallMedia::RemoteVideo : CallMedia::LocalVideo;
    m_videoSinks[view] = videoSink;
    m_media->setVideoSink(view, videoSink);
}

// Clears the sink just when it is still the registered one. A view that closes after its successor
// has registered must not take the picture from it.
void VymCall::releaseVideoSink(bool peer, QObject *videoSink)
{
    const auto view = peer ? CallMedia::RemoteVideo : CallMedia::LocalVideo;
    if (m_videoSinks[view] == videoSink)
        setVideoSink(peer, nullptr);
}

void VymCall::toast(const QString &text)
{
    VideoCaller::presenter()->toast(text);
}

QString VymCall::statusName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<CallStatus>().valueToKey(int(m_callStatus)));
}

QString VymCall::stateName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<ConnectState>().valueToKey(int(m_connectState)));
}

// Minutes are not folded into hours: 65 seconds give 01:05, and 3725 give 62:05.
QString VymCall::durationText(int seconds)
{
    const auto two = [](int n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); };
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

void VymCall::setBigViewIsPeer(bool peerIsBig)
{
    if (m_bigViewIsPeer == peerIsBig)
        return;
    m_bigViewIsPeer = peerIsBig;
    emit fieldsChanged();
}

// Before a device is bound, signals from any device of the peer pass; afterwards just those of the
// device that rang or replied first.
bool VymCall::acceptsDevice(const QString &clientMd5) const
{
    return !m_deviceBound || clientMd5 == m_clientMd5;
}

// Listeners hear of the new connect state before the call status follows. The same state set twice
// is reported twice, unlike the status and the seconds.
void VymCall::setState(ConnectState state)
{
    m_connectState = state;
    emit connectStateChanged();
    if (m_onStateChange)
        m_onStateChange(state);
    if (state == ConnectState::connected)
        setCallStatus(CallStatus::connected);
}

void VymCall::setCallStatus(CallStatus status)
{
    if (m_callStatus == status)
        return;
    m_callStatus = status;
    emit callStatusChanged();
}

void VymCall::setSeconds(int seconds)
{
    if (m_seconds == seconds)
        return;
    m_seconds = seconds;
    emit secondsChanged();
}

void VymCall::setWaiting()
{
    // Only a call this side placed and that still rings can be waited on.
    if (m_isSender && (m_callStatus == CallStatus::calling || m_callStatus == CallStatus::waiting))
        setCallStatus(CallStatus::waiting);
}

// Every timer of a call has to stop here: one left running would fire into the next call.
void VymCall::stopTimers()
{
    m_ringTimer.stop();
    m_connectTimer.stop();
    m_failTimer.stop();
    m_durationTimer.stop();
    for (QTimer &t : m_graceTimers)
        t.stop();
}

// Resets what belongs to a single call and then starts the placing or accepting coroutine, which
// runs up to its first wait before this returns. VideoCaller::show() makes sure the previous call
// is over.
void VymCall::start(bool isSender, bool speakerOn, CallPeer peer, bool isVideo, QString peerDevice)
{
    // Coroutines still waiting on behalf of an earlier call see the change and stop.
    ++m_generation;
    m_peer = std::move(peer);
    m_isSender = isSender;
    m_isVideo = isVideo;
    m_cameraOn = isVideo;
    m_speakerOn = speakerOn;
    m_micOn = true;
    m_connectStarted = false;
    m_replyTaken = false;
    m_sendingIceConnected = false;
    m_receivingIceConnected = false;
    for (auto &pending : m_pendingCandidates)
        pending.clear();
    // An accepted call is bound to the ringing device from the start. A placed one rings all of
    // the peer's devices and is bound by the first reply, in onAnswer().
    m_deviceBound = !isSender && !peerDevice.isEmpty();
    if (m_deviceBound)
        m_clientMd5 = peerDevice;
    emit fieldsChanged();
    if (isSender)
        core::logged(call(), lcCalls(), "placing a call");
    else
        core::logged(accept(), lcCalls(), "accepting a call");
}

// Opens the gate for offers and candidates. Until local media is open there are no tracks to send,
// so signals are ignored before this.
void VymCall::agree()
{
    m_agreed = true;
}

// Returns false for a refused device, a missing audio track or an exception alike. The video track
// is not required, so a video call can go on with sound alone.
QCoro::Task<bool> VymCall::openLocalStream()
{
    const QSize size = m_windowSize ? m_windowSize() : QSize(950, 680);
    // Asks for four times the window's size: the default of 950 by 680 becomes 3800 by 2720.
    CallMedia::Capture capture{m_isVideo, size.width() * 4, size.height() * 4};
    bool opened = false;
    try {
        opened = co_await m_media->openLocalStream(capture);
        opened = opened && m_media->hasAudioTrack();
    } catch (const std::exception &) {
        opened = false;
    }
    if (!opened)
        co_return false;
    m_media->setSpeakerphone(m_speakerOn);
    // The media engine keeps its switches across calls, and the end of the last call
    // turned the camera off.
    m_media->setCameraEnabled(m_cameraOn);
    m_localStreamReady = true;
    emit fieldsChanged();
    setState(ConnectState::open);
    co_return true;
}

QCoro::Task<> VymCall::call()
{
    // Taken before the first wait. The user can end the call while the media opens, and then
    // nothing may be sent or shown for it.
    const quint64 generation = m_generation;
    setCallStatus(CallStatus::calling);
    const bool opened = co_await openLocalStream();
    if (!current(generation))
        co_return;
    if (!opened) {
        // Nothing is sent; the page stays on "Calling" until the user cancels it.
        toast(QStringLiteral("Unauthorized camera and microphone permissions"));
        VideoCaller::close();
        co_return;
    }
    agree();
    if (m_isVideo)
        VymSound::playVideoCall();
    else
        VymSound::playAudioCall();
    // Named arguments: g++ 12 destroys a conditional's temporary inside a co_await twice.
    const QString kind = m_isVideo ? QStringLiteral("video") : QStringLiteral("audio");
    co_await CallSignals::call(m_peer.userId, kind);
    if (!current(generation))
        co_return;
    // The ring time counts from the moment the call signal is done, so slow opening of the camera
    // does not shorten it.
    m_ringTimer.start(g_timings.ringMs);
}

// Opens the media and says yes, then leaves the links alone: they are built when the caller's
// offer arrives, in onOffer().
QCoro::Task<> VymCall::accept()
{
    const quint64 generation = m_generation;
    setCallStatus(CallStatus::connecting);
    const bool opened = co_await openLocalStream();
    if (!current(generation))
        co_return;
    if (!opened) {
        toast(QStringLiteral("Unauthorized camera and microphone permissions"));
        co_await refuse();
        co_return;
    }
    agree();
    // Sent after agree(), because the caller answers it with an offer, which would be ignored
    // before that.
    co_await CallSignals::callReply(m_peer.userId, true);
}

QCoro::Task<> VymCall::refuse()
{
    // Started before cancel(), which clears the peer the reply goes to.
    core::logged(CallSignals::callReply(m_peer.userId, false), lcCalls(), "refusing reply");
    co_await cancel(false, CancelType::refuse);
}

QCoro::Task<> VymCall::onAnswer(bool accept, QString clientMd5)
{
    // Only a ringing call of this side takes a reply, and only its first.
    if (!m_isSender || m_replyTaken || (m_callStatus != CallStatus::calling && m_callStatus != CallStatus::waiting))
        co_return;
    // Set before any wait, so a second device that replies while the links are being built is
    // ignored.
    m_replyTaken = true;
    // From here on offers and candidates are addressed to the device that replied.
    m_clientMd5 = clientMd5;
    m_deviceBound = true;
    if (accept) {
        VymSound::stop();
        co_await connectLinks();
    } else {
        toast(QStringLiteral("Call rejected"));
        co_await cancel(false, CancelType::refuse);
    }
}

// Builds both links and sends this side's offer. The caller gets here from the peer's reply and
// the called side from the peer's offer; m_connectStarted makes a repeated call do nothing.
QCoro::Task<> VymCall::connectLinks()
{
    if (m_connectStarted)
        co_return;
    m_connectStarted = true;
    const quint64 generation = m_generation;
    m_ringTimer.stop();
    m_connectTimer.stop();
    setSeconds(0);
    // Still running after this method ends. successConnect() or the end of the call stops it.
    m_connectTimer.start(g_timings.connectMs);
    VymSound::stop();
    setState(ConnectState::connecting);
    try {
        const IceConfig ice = IceConfig::fromSettings();
        // Removes links left over from before, so early candidates are added to the new connection
        // and not to an old one.
        m_media->closeConnections();
        m_media->createConnection(CallMedia::Sending, ice);
        addPendingCandidates(CallMedia::Sending);
        // Has to come before the offer, which describes the tracks present at that moment.
        m_media->addLocalTracks(CallMedia::Sending);
        const SessionDescription offer = co_await m_media->createOffer(CallMedia::Sending, m_isVideo);
        if (!current(generation))
            co_return;
        // Started but not awaited, so the offer goes out without waiting for the engine. A failure
        // here is just logged, and the connect timer ends the call if no link comes up.
        core::logged(m_media->setLocalDescription(CallMedia::Sending, offer), lcCalls(), "local description");
        co_await CallSignals::sendOffer(m_peer.userId, offer, m_clientMd5);
        if (!current(generation))
            co_return;
        // Exists by the time this method ends, which onOffer() relies on when it answers the
        // peer's offer right after connectLinks().
        m_media->createConnection(CallMedia::Receiving, ice);
        addPendingCandidates(CallMedia::Receiving);
    } catch (const std::exception &e) {
        // Errors caused by the call's own end are expected and must not put the next call into the
        // failed state.
        if (!current(generation))
            co_return;
        qCWarning(lcCalls).noquote() << "connecting failed:" << e.what();
        enterFail();
    }
}

// Shows the failure now and leaves the ending to the timer. Being called again starts the time
// anew.
void VymCall::enterFail()
{
    setState(ConnectState::fail);
    m_failTimer.start(g_timings.failReportMs);
}

QCoro::Task<> VymCall::onOffer(SessionDescription description, QString clientMd5)
{
    if (!m_agreed)
        co_return;
    // The same signal carries both kinds: an offer belongs to the peer's sending link and is
    // answered, anything else is the answer to this side's own offer.
    const bool invite = description.type == QLatin1String("offer");
    const quint64 generation = m_generation;
    m_clientMd5 = clientMd5;
    setState(ConnectState::connecting);
    if (invite) {
        // The called side learns here that the caller is ready, so it builds its links first. The
        // caller did so on the reply.
        if (!m_isSender)
            co_await connectLinks();
        if (!current(generation))
            co_return;
        co_await senderAnswer(description, m_clientMd5);
    } else {
        co_await localSetRemoteOffer(description);
    }
}

// Applies the peer's offer before creating the answer, since an answer can be made just for an
// offer already in place. Both belong to the Receiving link.
QCoro::Task<> VymCall::senderAnswer(SessionDescription invite, QString clientMd5)
{
    if (!m_agreed)
        co_return;
    const quint64 generation = m_generation;
    try {
        co_await m_media->setRemoteDescription(CallMedia::Receiving, invite);
        if (!current(generation))
            co_return;
        const SessionDescription answer = co_await m_media->createAnswer(CallMedia::Receiving, m_isVideo);
        if (!current(generation))
            co_return;
        core::logged(m_media->setLocalDescription(CallMedia::Receiving, answer), lcCalls(), "local description");
        co_await CallSignals::sendOffer(m_peer.userId, answer, clientMd5, true);
    } catch (const std::exception &e) {
        // No state change: the connect timer ends the call.
        qCWarning(lcCalls).noquote() << "answering the invite failed:" << e.what();
    }
}

// Completes this side's own offer, so it works on the Sending link. A failure here moves the call
// to the failed state at once, unlike one in senderAnswer().
QCoro::Task<> VymCall::localSetRemoteOffer(SessionDescription answer)
{
    const quint64 generation = m_generation;
    try {
        co_await m_media->setRemoteDescription(CallMedia::Sending, answer);
    } catch (const std::exception &e) {
        if (!current(generation))
            co_return;
        qCWarning(lcCalls).noquote() << "applying the answer failed:" << e.what();
        enterFail();
    }
}

QCoro::Task<> VymCall::onCandidate(IceCandidate candidate, bool fromPeerSending, QString clientMd5)
{
    if (!m_agreed)
        co_return;
    m_clientMd5 = clientMd5;
    // The peer's sending connection talks to this side's receiving one.
    addCandidate(fromPeerSending ? CallMedia::Receiving : CallMedia::Sending, std::move(candidate));
    co_return;
}

void VymCall::addCandidate(CallMedia::Link link, IceCandidate candidate)
{
    // Not an error: the candidate waits in the link's list until connectLinks() has created the
    // connection.
    if (!m_media->hasConnection(link)) {
        // It came before its connection, as the dispatcher runs signals without waiting:
        // kept for the connection, since it may be the one path that works.
        constexpr int kMostPending = 64;
        // The limit keeps a peer from filling the memory; with 64 waiting, the 65th candidate is
        // dropped.
        if (m_pendingCandidates[link].size() < kMostPending)
            m_pendingCandidates[link].append(std::move(candidate));
        return;
    }
    const quint64 generation = m_generation;
    // Everything is passed as a parameter and nothing captured. Parameters are copied into the
    // coroutine's frame, while captures would die with the lambda when this method returns, with
    // the coroutine possibly still waiting.
    auto run = [](VymCall *self, CallMedia::Link l, IceCandidate c, quint64 g) -> QCoro::Task<> {
        try {
            co_await self->m_media->addIceCandidate(l, c);
        } catch (const std::exception &e) {
            if (!self->current(g))
                co_return;
            qCWarning(lcCalls).noquote() << "adding a candidate failed:" << e.what();
            self->enterFail();
        }
    };
    core::logged(run(this, link, std::move(candidate), generation), lcCalls(), "adding a candidate");
}

// The list is emptied before the loop, because addCandidate() appends to the same list when the
// connection is missing, and would change it while it is being walked.
void VymCall::addPendingCandidates(CallMedia::Link link)
{
    for (IceCandidate &candidate : std::exchange(m_pendingCandidates[link], {}))
        addCandidate(link, std::move(candidate));
}

// Tells the peer which of this side's links the candidate is for; the peer turns the direction
// round, as onCandidate() does here. With no peer the call is over and there is nobody to send to.
void VymCall::onMediaCandidate(CallMedia::Link link, const IceCandidate &candidate)
{
    if (m_peer.isEmpty())
        return;
    core::logged(CallSignals::sendIceCandidate(m_peer.userId, candidate, m_clientMd5,
                                               link == CallMedia::Sending),
                 lcCalls(), "sending a candidate");
}

void VymCall::onIceState(CallMedia::Link link, CallMedia::IceState state)
{
    // A link of an ended call, or one reported before this call connected at all.
    if (!m_connectStarted || m_peer.isEmpty())
        return;
    // A reference, so the cases below change the flag of the link that reported.
    bool &flag = link == CallMedia::Sending ? m_sendingIceConnected : m_receivingIceConnected;
    switch (state) {
    case CallMedia::IceDisconnected:
        // Often passing (a lost packet or two, a network change): the link has a grace
        // to come back before the call counts as dropped.
        flag = false;
        // A repeated report does not restart the time, so a link that keeps reporting a
        // disconnection still runs out of grace.
        if (!m_graceTimers[link].isActive())
            m_graceTimers[link].start(g_timings.iceGraceMs);
        break;
    // Failure is final for the link, so the call ends without a grace.
    case CallMedia::IceFailed:
        flag = false;
        m_graceTimers[link].stop();
        core::logged(hangUp(QStringLiteral("dropped")), lcCalls(), "a failed link");
        break;
    case CallMedia::IceConnected:
    case CallMedia::IceCompleted: // some engines skip "connected"
        m_graceTimers[link].stop();
        flag = true;
        // Also reached when a link recovers in a connected call; successConnect() then returns
        // early and the clock keeps running.
        successConnect();
        break;
    default:
        break;
    }
}

void VymCall::onRemoteStream()
{
    if (m_peer.isEmpty())
        return;
    // Set even before the links are up, and cleared by close().
    m_remoteStreamReady = true;
    emit fieldsChanged();
    // The peer's stream often comes after both links are up (its first packets follow the
    // handshake): a connected call stays connected.
    if (m_connectState != ConnectState::connected)
        setState(ConnectState::connecting);
}

// Needs both links, in either order: the first to come up just sets its flag, the second starts
// the clock.
void VymCall::successConnect()
{
    if (!m_sendingIceConnected || !m_receivingIceConnected || m_connectState == ConnectState::connected)
        return;
    m_connectTimer.stop();
    setState(ConnectState::connected);
    // The switches are set again to bring the media in line with what the user chose while
    // connecting; close() had also turned the microphone off after the previous call.
    m_media->setSpeakerphone(m_speakerOn);
    m_media->setMicrophoneEnabled(m_micOn);
    setSeconds(0);
    m_durationTimer.start(g_timings.tickMs);
    VymSound::vibrate();
}

// Ends a call that did not get as far as talking, or whose connection failed. The flag chooses how
// it is recorded: by a message to the peer's chat, or by saving a record.
QCoro::Task<> VymCall::cancel(bool send, CancelType type)
{
    try {
        m_ringTimer.stop();
        m_connectTimer.stop();
        // A copy, because close() clears m_peer and the tests below still need it.
        const CallPeer peer = m_peer;
        const QString reason = CallEnums::name(type);
        // A second end of the same call finds no peer and records nothing.
        if (!peer.isEmpty()) {
            if (send)
                core::logged(CallSignals::sendCallFailMsg(peer, reason, m_isVideo),
                             lcCalls(), "call record");
            else
                core::logged(CallSignals::saveCallRecord(peer, reason, m_isSender, m_isVideo, m_isSender), lcCalls(),
                             "call record");
        }
        // The call is closed before the coordinator is reset, so VymCall is already idle when the
        // screens hear of the change.
        co_await close();
        VideoCaller::close();
        // After the coordinator's reset, which stops every sound.
        if (!peer.isEmpty())
            VymSound::playTalkStop();
    } catch (const std::exception &e) {
        qCWarning(lcCalls).noquote() << "ending a call failed:" << e.what();
    }
}

// Ends a running call and records its length. A second end finds no peer and returns, so when both
// links fail the call is recorded once.
QCoro::Task<> VymCall::hangUp(QString type)
{
    if (m_peer.isEmpty())
        co_return;
    // A type not named below is recorded as cancel, and without a toast.
    QString reason = QStringLiteral("cancel");
    if (type == QLatin1String("busy")) {
        toast(QStringLiteral("The other party's busy line"));
        reason = type;
    } else if (type == QLatin1String("hang_up") || type == QLatin1String("dropped")) {
        toast(QStringLiteral("Call end"));
        reason = type;
    }
    const CallPeer peer = m_peer;
    // Has to come before close(), which sets the seconds back to zero and clears the peer.
    core::logged(CallSignals::saveCallRecord(peer, reason, m_isSender, m_isVideo, m_isSender, m_seconds), lcCalls(),
                 "call record");
    VideoCaller::endCall();
    // After endCall(), which stops every sound, this one included.
    VymSound::playTalkStop();
    co_await close();
}

QCoro::Task<> VymCall::onHangUp()
{
    co_await hangUp(QStringLiteral("hang_up"));
}

// Another device of the same user took or ended the call, so this one closes without a signal to
// the peer.
QCoro::Task<> VymCall::stop()
{
    if (m_callStatus == CallStatus::idle) {
        // Only a ring (or an ask) on this device: the record goes to the ringing chat.
        const CallPeer ring = VideoCaller::currentPeer();
        // Read before endCall(), which clears the ring's state.
        const bool ringing = VideoCaller::isCalling();
        const bool wasVideo = VideoCaller::ringIsVideo();
        if (ringing)
            toast(QStringLiteral("Other devices have been processed"));
        VideoCaller::endCall();
        if (ringing && !ring.isEmpty())
            core::logged(CallSignals::saveCallRecord(ring, QStringLiteral("stop"), false, wasVideo), lcCalls(),
                         "call record");
        co_return;
    }
    toast(QStringLiteral("Other devices have been processed"));
    VideoCaller::endCall();
    // Still finds m_peer, since endCall() resets just the coordinator, so the record is written
    // here.
    co_await cancel(false, CancelType::stop);
}

// Brings everything back to the idle state and may run when no call is open. It has no suspension
// point, so all of it is done when the call returns, even if the task is not awaited.
QCoro::Task<> VymCall::close()
{
    // Comes first: any coroutine of this call that wakes up later finds another generation and
    // does not touch what is reset below.
    ++m_generation;
    m_bigViewIsPeer = true;
    setCallStatus(CallStatus::idle);
    m_agreed = false;
    m_localStreamReady = false;
    m_remoteStreamReady = false;
    m_frontCamera = true;
    setState(ConnectState::closed);
    m_peer = CallPeer();
    m_sendingIceConnected = false;
    m_receivingIceConnected = false;
    m_deviceBound = false;
    m_connectStarted = false;
    m_replyTaken = false;
    // Dropped after the closed state went out, so the state callback hears of the end, and before
    // the next call could reach it.
    m_onStateChange = nullptr;
    m_onTimeChange = nullptr;
    for (auto &pending : m_pendingCandidates)
        pending.clear();
    stopTimers();
    setSeconds(0);
    try {
        // Leaves the devices switched off between calls. openLocalStream() and successConnect()
        // set them again for the next one.
        m_media->setCameraEnabled(false);
        m_media->setMicrophoneEnabled(false);
        m_media->setSpeakerphone(true);
    } catch (const std::exception &) {
    }
    m_cameraOn = false;
    m_micOn = false;
    m_speakerOn = true;
    // A block of its own, so an error from the switches above does not keep the links and streams
    // open.
    try {
        m_media->closeConnections();
        m_media->closeLocalStream();
        m_media->closeRemoteStream();
    } catch (const std::exception &) {
    }
    emit fieldsChanged();
    co_return;
}

// The flag follows the media: when the switch throws, m_speakerOn and the page keep the old value.
void VymCall::turnSpeaker(bool on)
{
    if (!m_localStreamReady || !m_media->hasAudioTrack())
        return;
    try {
        m_media->setSpeakerphone(on);
        m_speakerOn = on;
        emit fieldsChanged();
    } catch (const std::exception &e) {
        qCInfo(lcCalls).noquote() << "speaker switch failed:" << e.what();
    }
}

// Works before the call is connected too: the choice stays in m_micOn and successConnect() applies
// it.
void VymCall::turnMicrophone(bool on)
{
    try {
        m_media->setMicrophoneEnabled(on);
        m_micOn = on;
        emit fieldsChanged();
    } catch (const std::exception &e) {
        qCInfo(lcCalls).noquote() << "microphone switch failed:" << e.what();
    }
}

void VymCall::turnCamera(bool on)
{
    // A voice call has no video track, so the switch does nothing there and m_cameraOn stays as it
    // is.
    if (!m_media->hasVideoTrack())
        return;
    try {
        m_media->setCameraEnabled(on);
        m_cameraOn = on;
        emit fieldsChanged();
    } catch (const std::exception &e) {
        qCInfo(lcCalls).noquote() << "camera switch failed:" << e.what();
    }
}

// Returns true when the front camera is in use. Without a video track it answers with the default,
// front; after an error it returns false, but m_frontCamera keeps its value.
QCoro::Task<bool> VymCall::switchCamera()
{
    if (!m_localStreamReady || !m_media->hasVideoTrack()) {
        m_frontCamera = true;
        emit fieldsChanged();
        co_return true;
    }
    try {
        const bool front = co_await m_media->switchCamera();
        m_frontCamera = front;
        emit fieldsChanged();
        co_return front;
    } catch (const std::exception &e) {
        qCInfo(lcCalls).noquote() << "camera switch failed:" << e.what();
        co_return false;
    }
}

// The signal goes first, as cancel() clears the peer. The caller's cancel is recorded by a message
// to the chat, the called side's by a saved record.
void VymCall::cancelFromPage()
{
    core::logged(CallSignals::cancelCall(m_peer.userId), lcCalls(), "cancel signal");
    core::logged(cancel(m_isSender), lcCalls(), "cancelling a call");
}

// The signal takes the peer's id before hangUp() clears it.
void VymCall::hangUpFromPage()
{
    core::logged(CallSignals::hangUp(m_peer.userId), lcCalls(), "hang-up signal");
    core::logged(hangUp(), lcCalls(), "hanging up");
}

void VymCall::switchCameraFromPage()
{
    core::logged(switchCamera(), lcCalls(), "switching the camera");
}

void VymCall::resetForTest()
{
    VymCall *self = getInstance();
    // The task is kept just to hold it; close() has already run to its end here.
    auto closing = self->close();
    Q_UNUSED(closing);
    self->setMedia({});
    self->m_clientMd5.clear();
    self->m_isSender = false;
    self->m_isVideo = false;
    // close() leaves the state at closed, while tests begin from ready.
    self->m_connectState = ConnectState::ready;
    g_timings = Timings();
}
