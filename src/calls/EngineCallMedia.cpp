/*
 * Carries CallMedia's calls to a media engine that is built on first need, and brings the engine's
 * reports back as Qt signals. Local media opens first: openLocalStream() is what builds the
 * engine, and the link calls throw CallMediaError while there is none. Then a link is created,
 * given its tracks, and taken through offer or answer and the two descriptions. The engine answers
 * those steps by callback, which DoneAwaiter turns into something a coroutine can await. Video
 * sinks are remembered here, so they may be set before the engine exists.
 */
#include "calls/EngineCallMedia.h"

#include "core/Config.h"
#include "core/Log.h"

#include <coroutine>

namespace {

// Awaits one of the engine's Done callbacks, which always come from the event loop.
struct DoneAwaiter
{
    // Starts the engine's operation and hands it the callback. It runs inside await_suspend, once
    // the coroutine is already suspended.
    std::function<void(media::CallEngine::Done)> start;
    bool ok = false;
    QString text;

    // False makes the coroutine suspend in every case, since the operation starts in await_suspend
    // and has no result before that.
    bool await_ready() const noexcept { return false; }
    // The callback writes into this awaiter and then resumes the coroutine, so the awaiter has to
    // stay in the coroutine's frame until then. A callback run from within start would resume the
    // coroutine, and could end the awaiter's life, while start is still on the stack.
    void await_suspend(std::coroutine_handle<> handle)
    {
        start([this, handle](bool done, const QString &result) {
            ok = done;
            text = result;
            handle.resume();
        });
    }
    // The text has two meanings: the result, such as the SDP, when the flag is true, and the error
    // text when it is false.
    std::pair<bool, QString> await_resume() { return {ok, text}; }
};

media::CallEngine::Link engineLink(CallMedia::Link link)
{
    return link == CallMedia::Sending ? media::CallEngine::Sending : media::CallEngine::Receiving;
}

// Turns an engine error into the exception that callers of CallMedia catch. Inside a coroutine it
// surfaces where the task is awaited.
[[noreturn]] void fail(const QString &why)
{
    throw CallMediaError(why.toStdString());
}

} // namespace

EngineCallMedia::Options EngineCallMedia::fromSettings(bool testSources)
{
    Options options;
    // Either the argument or the setting is enough to choose test sources; a false argument does
    // not override the setting.
    options.testSources = testSources || Config::callMedia() == QLatin1String("test");
    options.localAddresses = Config::iceLocalAddresses();
    options.relayOnly = Config::iceRelayOnly();
    return options;
}

EngineCallMedia::EngineCallMedia(Options options, QObject *parent) : CallMedia(parent), m_options(std::move(options))
{
}

EngineCallMedia::~EngineCallMedia() = default;

// Builds the engine on the first call and returns the same one afterwards. Null means there is no
// media backend; nothing is stored then, so a later call tries again.
media::CallEngine *EngineCallMedia::engine()
{
    if (m_engine)
        return m_engine.get();
    media::Backend *backend = media::backend();
    if (!backend)
        return nullptr;
    m_engine = backend->makeCallEngine(m_options);
    // The listener's callbacks hold a guarded pointer, so a report that comes after this object is
    // gone is dropped instead of reaching freed memory.
    QPointer<EngineCallMedia> self(this);
    media::CallEngine::Listener listener;
    // Link and IceState are converted by number here, so the enums of CallMedia and of the engine
    // must keep matching values.
    listener.candidate = [self](media::CallEngine::Link link, const QString &candidate, const QString &mid, int mline) {
        if (self)
            emit self->iceCandidate(Link(link), IceCandidate{candidate, mid, mline});
    };
    listener.iceState = [self](media::CallEngine::Link link, media::CallEngine::IceState state) {
        if (self)
            emit self->iceStateChanged(Link(link), IceState(state));
    };
    listener.remoteStream = [self] {
        if (self)
            emit self->remoteStreamAdded();
    };
    m_engine->setListener(std::move(listener));
    // Sinks set before the engine existed were just stored; this hands them over. A sink destroyed
    // meanwhile reads as null through its QPointer.
    for (int view : {0, 1})
        m_engine->setVideoSink(view, m_sinks[view]);
    return m_engine.get();
}

// Gives the engine to the steps that need local media first. It does not build one: a link call
// before openLocalStream() is an error, reported by exception.
media::CallEngine &EngineCallMedia::require()
{
    if (!m_engine)
        fail(QStringLiteral("no local stream"));
    return *m_engine;
}

// Reports failure as false and not by exception, both for a missing backend and for devices that
// do not open. It has no suspension point, so the result is ready when the call returns.
QCoro::Task<bool> EngineCallMedia::openLocalStream(Capture capture)
{
    media::CallEngine *e = engine();
    if (!e)
        co_return false;
    QString error;
    if (!e->openLocal(capture.video, QSize(capture.width, capture.height), error)) {
        qCInfo(lcCalls).noquote() << "local media did not open:" << error;
        co_return false;
    }
    co_return true;
}

void EngineCallMedia::createConnection(Link link, const IceConfig &config)
{
    // The relay address starts empty, and an empty one stands for no relay.
    media::CallEngine::Servers servers{config.stunAddress(), {}};
    // A relay takes only long-term credentials: without them it is left out.
    if (!config.turnUser.isEmpty() && !config.turnCredential.isEmpty())
        servers.turn = config.turnAddress();
    QString error;
    if (!require().createLink(engineLink(link), servers, error))
        fail(error);
}

void EngineCallMedia::addLocalTracks(Link link)
{
    QString error;
    if (!require().addLocalTracks(engineLink(link), error))
        fail(error);
}

// The lambda captures by reference, which holds because link, video and e live in this coroutine's
// frame until the callback has resumed it. The offer is returned but not applied: the caller
// passes it to setLocalDescription().
QCoro::Task<SessionDescription> EngineCallMedia::createOffer(Link link, bool video)
{
    media::CallEngine &e = require();
    // Named: g++ 12 destroys a temporary awaiter inside a co_await twice.
    DoneAwaiter awaiter{[&](media::CallEngine::Done done) {
        e.createOffer(engineLink(link), video, std::move(done));
    }};
    const auto [ok, sdp] = co_await awaiter;
    if (!ok)
        fail(QStringLiteral("no offer: ") + sdp);
    co_return SessionDescription{sdp, QStringLiteral("offer")};
}

QCoro::Task<SessionDescription> EngineCallMedia::createAnswer(Link link, bool video)
{
    media::CallEngine &e = require();
    // Named: g++ 12 destroys a temporary awaiter inside a co_await twice.
    DoneAwaiter awaiter{[&](media::CallEngine::Done done) {
        e.createAnswer(engineLink(link), video, std::move(done));
    }};
    const auto [ok, sdp] = co_await awaiter;
    if (!ok)
        fail(QStringLiteral("no answer: ") + sdp);
    co_return SessionDescription{sdp, QStringLiteral("answer")};
}

QCoro::Task<void> EngineCallMedia::setLocalDescription(Link link, SessionDescription description)
{
    media::CallEngine &e = require();
    // Named: g++ 12 destroys a temporary awaiter inside a co_await twice.
    DoneAwaiter awaiter{[&](media::CallEngine::Done done) {
        e.setLocalDescription(engineLink(link), description.type, description.sdp, std::move(done));
    }};
    const auto [ok, error] = co_await awaiter;
    if (!ok)
        fail(QStringLiteral("local description not taken: ") + error);
}

QCoro::Task<void> EngineCallMedia::setRemoteDescription(Link link, SessionDescription description)
{
    media::CallEngine &e = require();
    // Named: g++ 12 destroys a temporary awaiter inside a co_await twice.
    DoneAwaiter awaiter{[&](media::CallEngine::Done done) {
        e.setRemoteDescription(engineLink(link), description.type, description.sdp, std::move(done));
    }};
    const auto [ok, error] = co_await awaiter;
    if (!ok)
        fail(QStringLiteral("remote description not taken: ") + error);
}

// The engine places a candidate by its m-line index; the candidate's mid is not passed on. The
// work is done before the call returns, and a failure is thrown when the task is awaited.
QCoro::Task<void> EngineCallMedia::addIceCandidate(Link link, IceCandidate candidate)
{
    QString error;
    if (!require().addIceCandidate(engineLink(link), candidate.candidate, candidate.sdpMLineIndex, error))
        fail(error);
    co_return;
}

// Without an engine the switch is dropped, not stored, so a caller that wants it in force sets it
// again once local media is open. The microphone and camera switches below work the same way.
void EngineCallMedia::setSpeakerphone(bool on)
{
    if (m_engine)
        m_engine->setSpeaker(on);
}

void EngineCallMedia::setMicrophoneEnabled(bool on)
{
    if (m_engine)
        m_engine->setMicrophone(on);
}

void EngineCallMedia::setCameraEnabled(bool on)
{
    if (m_engine)
        m_engine->setCamera(on);
}

// The result tells whether the front camera is now in use, as the engine reports it through its
// first argument.
QCoro::Task<bool> EngineCallMedia::switchCamera()
{
    bool front = true;
    QString error;
    if (!require().switchCamera(front, error))
        fail(error);
    co_return front;
}

void EngineCallMedia::setVideoSink(VideoView view, QObject *videoSink)
{
    // Stored even when an engine takes it at once, so that engine() can pass it to one built
    // later.
    m_sinks[view] = videoSink;
    if (m_engine)
        m_engine->setVideoSink(view, videoSink);
}

void EngineCallMedia::closeConnections()
{
    if (m_engine)
        m_engine->closeLinks();
}

void EngineCallMedia::closeLocalStream()
{
    if (m_engine)
        m_engine->closeLocal();
}

void EngineCallMedia::closeRemoteStream()
{
    if (m_engine)
        m_engine->closeRemote();
}

// Gives default values while no engine exists, so it can be read before the first call.
media::CallEngine::Received EngineCallMedia::received() const
{
    return m_engine ? m_engine->received() : media::CallEngine::Received{};
}
