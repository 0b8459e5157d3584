#include "calls/CallMedia.h"

#include "core/Config.h"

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

namespace {

// No media engine: nothing opens, every connection fails.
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
