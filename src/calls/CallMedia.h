#pragma once

#include "calls/CallTypes.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

// The STUN and TURN servers of the settings, as the media engine takes them. The TURN
// credential lives only here and in the address built for the media engine: neither
// has a debug stream operator, and describe() shows whether a credential is set.
struct IceConfig
{
    QString stunUrl; // "stun:host:port"
    QString turnUrl; // "turn:host:port" or "turns:host:port"
    QString turnUser;
    QString turnCredential;

    static IceConfig fromSettings();

    // "turn://user:credential@host:port" for the media engine, user and credential
    // percent-encoded (":" and "@" among them); empty without a TURN host.
    QString turnAddress() const;
    // "stun://host:port"; empty without a STUN host.
    QString stunAddress() const;
    // For logs: the hosts, and only whether a user and a credential are set.
    QString describe() const;
};

class CallMediaError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The platform's media: capture, two one-way peer connections and the switches. A
// failing operation throws CallMediaError. Events come back as signals on the UI thread.
class CallMedia : public QObject
{
    Q_OBJECT

public:
    // The connection that carries the local media, and the one that receives the peer's.
    enum Link { Sending, Receiving };
    Q_ENUM(Link)
    enum IceState { IceNew, IceChecking, IceConnected, IceCompleted, IceDisconnected, IceFailed, IceClosed };
    Q_ENUM(IceState)
    // The two pictures of a video call: the user's own camera and the peer's stream.
    enum VideoView { LocalVideo, RemoteVideo };
    Q_ENUM(VideoView)

    struct Capture
    {
        bool video = false;
        int width = 0; // the wished frame size of a video call
        int height = 0;
    };

    using QObject::QObject;

    // Opens the microphone (and the camera); false when access is denied, a device is
    // missing or the stream has no audio track.
    virtual QCoro::Task<bool> openLocalStream(Capture capture) = 0;
    virtual bool hasAudioTrack() const = 0;
    virtual bool hasVideoTrack() const = 0;

    virtual void createConnection(Link link, const IceConfig &config) = 0;
    virtual bool hasConnection(Link link) const = 0;
    // Every track of the local stream onto the connection.
    virtual void addLocalTracks(Link link) = 0;
    virtual QCoro::Task<SessionDescription> createOffer(Link link, bool video) = 0;
    virtual QCoro::Task<SessionDescription> createAnswer(Link link, bool video) = 0;
    virtual QCoro::Task<void> setLocalDescription(Link link, SessionDescription description) = 0;
    virtual QCoro::Task<void> setRemoteDescription(Link link, SessionDescription description) = 0;
    virtual QCoro::Task<void> addIceCandidate(Link link, IceCandidate candidate) = 0;

    virtual void setSpeakerphone(bool on) = 0;
    virtual void setMicrophoneEnabled(bool on) = 0;
    virtual void setCameraEnabled(bool on) = 0;
    // True when the front camera is in use afterwards.
    virtual QCoro::Task<bool> switchCamera() = 0;

    // Where a picture's frames are drawn: a QVideoSink (a VideoOutput's videoSink), held
    // weakly, replacing the one set before; nullptr stops drawing it. Typed QObject so
    // that the call engine does not link the multimedia module the media library loads.
    virtual void setVideoSink(VideoView view, QObject *videoSink)
    {
        Q_UNUSED(view);
        Q_UNUSED(videoSink);
    }

    // Each is safe to call when there is nothing to close.
    virtual void closeConnections() = 0;
    virtual void closeLocalStream() = 0;
    virtual void closeRemoteStream() = 0;

signals:
    void iceCandidate(CallMedia::Link link, IceCandidate candidate);
    void iceStateChanged(CallMedia::Link link, CallMedia::IceState state);
    void remoteStreamAdded();
};

// No media engine: local media never opens, so every call ends with the permission
// toast. The call engine's default until the application sets the media library's
// (EngineCallMedia).
std::unique_ptr<CallMedia> makeUnavailableCallMedia();
