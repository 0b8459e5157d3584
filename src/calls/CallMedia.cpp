#include "calls/CallMedia.h"

#include "core/Config.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

IceConfig IceConfig::fromSettings()
{
    return {Config::stunUrl(), Config::turnUrl(), Config::turnUser(), Config::turnCredential()};
}

namespace {

// "turn:host:port", "turn://host:port" or "turn:host:port?transport=udp": the scheme and the
// rest after it. A user or password already inside the setting is not taken.
bool splitServer(const QString &url, QString &scheme, QString &hostPort)
{
    const int colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    scheme = url.left(colon).toLower();
    hostPort = url.mid(colon + 1);
    if (hostPort.startsWith(QLatin1String("//")))
        hostPort = hostPort.mid(2);
    const int at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        hostPort = hostPort.mid(at + 1);
    return !hostPort.isEmpty();
}

QString encoded(const QString &part)
{
    // Everything but the unreserved characters: ":" "@" "%" "/" never end a field early.
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

QString IceConfig::turnAddress() const
{
    QString scheme, hostPort;
    if (!splitServer(turnUrl, scheme, hostPort)
        || (scheme != QLatin1String("turn") && scheme != QLatin1String("turns")))
        return {};
    QString address = scheme + QStringLiteral("://");
    if (!turnUser.isEmpty() || !turnCredential.isEmpty())
        address += encoded(turnUser) + QLatin1Char(':') + encoded(turnCredential) + QLatin1Char('@');
    return address + hostPort;
}

QString IceConfig::stunAddress() const
{
    QString scheme, hostPort;
    if (!splitServer(stunUrl, scheme, hostPort) || scheme != QLatin1String("stun"))
        return {};
    return QStringLiteral("stun://") + hostPort;
}

QString IceConfig::describe() const
{
    QString scheme, stunHost, turnHost;
    splitServer(stunUrl, scheme, stunHost);
    splitServer(turnUrl, scheme, turnHost);
    return QStringLiteral("stun %1, turn %2 (user %3, credential %4)")
        .arg(stunHost.isEmpty() ? QStringLiteral("none") : stunHost,
             turnHost.isEmpty() ? QStringLiteral("none") : turnHost,
             turnUser.isEmpty() ? QStringLiteral("unset") : QStringLiteral("set"),
             turnCredential.isEmpty() ? QStringLiteral("unset") : QStringLiteral("set"));
}

// ---------------------------------------------------------------------------------

QCoro::Task<bool> SilentCallMedia::openLocalStream(Capture capture)
{
    m_open = true;
    m_video = capture.video;
    co_return true;
}

void SilentCallMedia::createConnection(Link link, const IceConfig &)
{
    m_links[link] = LinkState{true, false, false, false};
}

void SilentCallMedia::addLocalTracks(Link link)
{
    if (!m_links[link].exists || !m_open)
        throw CallMediaError("no connection or no local stream");
}

QString SilentCallMedia::describeMedia(bool video, const QString &type)
{
    QString sdp = QStringLiteral(
                      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=%1\r\nt=0 0\r\n"
                      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n")
                      .arg(type);
    if (video)
        sdp += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\n");
    return sdp;
}

QCoro::Task<SessionDescription> SilentCallMedia::createOffer(Link link, bool video)
{
    if (!m_links[link].exists)
        throw CallMediaError("no connection");
    co_return SessionDescription{describeMedia(video, QStringLiteral("offer")), QStringLiteral("offer")};
}

QCoro::Task<SessionDescription> SilentCallMedia::createAnswer(Link link, bool video)
{
    if (!m_links[link].exists || !m_links[link].remote)
        throw CallMediaError("no connection or no remote description");
    co_return SessionDescription{describeMedia(video, QStringLiteral("answer")), QStringLiteral("answer")};
}

QCoro::Task<void> SilentCallMedia::setLocalDescription(Link link, SessionDescription)
{
    if (!m_links[link].exists)
        throw CallMediaError("no connection");
    m_links[link].local = true;
    settle(link);
    co_return;
}

QCoro::Task<void> SilentCallMedia::setRemoteDescription(Link link, SessionDescription)
{
    if (!m_links[link].exists)
        throw CallMediaError("no connection");
    m_links[link].remote = true;
    settle(link);
    co_return;
}

QCoro::Task<void> SilentCallMedia::addIceCandidate(Link link, IceCandidate)
{
    if (!m_links[link].exists)
        throw CallMediaError("no connection");
    co_return;
}

QCoro::Task<bool> SilentCallMedia::switchCamera()
{
    co_return true;
}

void SilentCallMedia::closeConnections()
{
    ++m_generation;
    m_links[Sending] = {};
    m_links[Receiving] = {};
}

void SilentCallMedia::settle(Link link)
{
    LinkState &s = m_links[link];
    if (!s.local || !s.remote || s.reported)
        return;
    s.reported = true;
    const quint64 generation = m_generation;
    QPointer<SilentCallMedia> self(this);
    // Reported from the event loop, as a real engine's callbacks are.
    QTimer::singleShot(0, this, [self, link, generation] {
        if (!self || self->m_generation != generation)
            return;
        emit self->iceCandidate(link, IceCandidate{QStringLiteral("candidate:1 1 udp 2130706431 127.0.0.1 9 typ host"),
                                                   QStringLiteral("0"), 0});
        if (link == Receiving)
            emit self->remoteStreamAdded();
        emit self->iceStateChanged(link, IceConnected);
    });
}

// ---------------------------------------------------------------------------------

namespace {

// No media engine yet: nothing opens, every connection fails.
class UnavailableCallMedia : public CallMedia
{
public:
    QCoro::Task<bool> openLocalStream(Capture) override { co_return false; }
    bool hasAudioTrack() const override { return false; }
    bool hasVideoTrack() const override { return false; }
    void createConnection(Link, const IceConfig &) override { throw CallMediaError("no media engine"); }
    bool hasConnection(Link) const override { return false; }
    void addLocalTracks(Link) override { throw CallMediaError("no media engine"); }
    QCoro::Task<SessionDescription> createOffer(Link, bool) override { throw CallMediaError("no media engine"); }
    QCoro::Task<SessionDescription> createAnswer(Link, bool) override { throw CallMediaError("no media engine"); }
    QCoro::Task<void> setLocalDescription(Link, SessionDescription) override
    {
        throw CallMediaError("no media engine");
    }
    QCoro::Task<void> setRemoteDescription(Link, SessionDescription) override
    {
        throw CallMediaError("no media engine");
    }
    QCoro::Task<void> addIceCandidate(Link, IceCandidate) override { throw CallMediaError("no media engine"); }
    void setSpeakerphone(bool) override {}
    void setMicrophoneEnabled(bool) override {}
    void setCameraEnabled(bool) override {}
    QCoro::Task<bool> switchCamera() override { co_return false; }
    void closeConnections() override {}
    void closeLocalStream() override {}
    void closeRemoteStream() override {}
};

} // namespace

std::unique_ptr<CallMedia> makeUnavailableCallMedia()
{
    return std::make_unique<UnavailableCallMedia>();
}
