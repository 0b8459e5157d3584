#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>

class QObject;

// Sound, pictures from the camera, video stills and QR symbols come from a library of
// their own (libkavrel_media, beside the program), loaded at the first use: Qt
// Multimedia, GStreamer and the QR reader would otherwise be loaded and relocated
// before the first frame. Only plain Qt types cross this line.
namespace media {

// One local file or URL played through the default audio output.
class Player
{
public:
    enum class State { Stopped, Playing, Paused };
    enum class Status { Loading, Loaded, Invalid, Ended, Other };
    struct Listener
    {
        std::function<void(State)> stateChanged;
        std::function<void(qint64)> positionChanged;
        std::function<void()> ended;
        std::function<void(const QString &)> failed;
    };
    static constexpr int kForever = -1;

    virtual ~Player() = default;
    virtual void setListener(Listener listener) = 0;
    virtual void setSource(const QUrl &source) = 0;
    virtual void setLoops(int loops) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;
    virtual Status status() const = 0;
};

// The system's default camera. Without a camera nothing is built: it stays inactive
// and sends nothing.
class Camera
{
public:
    struct Listener
    {
        std::function<void(const QImage &)> frame;
        std::function<void()> activeChanged;
    };

    virtual ~Camera() = default;
    virtual void setListener(Listener listener) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setZoom(qreal zoom) = 0;
    // A VideoOutput showing the live picture, or none.
    virtual void setPreview(QObject *videoOutput) = 0;
};

// The media of one call at a time: the microphone (and camera), two one-way WebRTC
// links with the peer (Sending carries the local media, Receiving takes the peer's)
// and the sinks the views draw. Called on the UI thread only; every listener and
// every Done runs there too, queued from the streaming threads. Each Done is called
// once, with ok false when its link closed first.
class CallEngine
{
public:
    enum Link { Sending = 0, Receiving = 1 };
    // In the call engine's order: new, checking, connected, completed, disconnected, failed, closed.
    enum IceState { IceNew, IceChecking, IceConnected, IceCompleted, IceDisconnected, IceFailed, IceClosed };
    struct Options
    {
        bool testSources = false;     // audiotestsrc/videotestsrc and a fake speaker in place of devices
        QStringList localAddresses;   // ICE gathers on these local addresses only (127.0.0.1 for loopback)
        bool relayOnly = false;       // relay candidates only
    };
    // "stun://host:port" and "turn://user:credential@host:port", either empty.
    struct Servers
    {
        QString stun;
        QString turn;
    };
    struct Listener
    {
        std::function<void(Link, const QString &candidate, const QString &mid, int mline)> candidate;
        std::function<void(Link, IceState)> iceState;
        std::function<void()> remoteStream;
    };
    using Done = std::function<void(bool ok, const QString &sdpOrError)>;
    // What reached the remote sinks: decoded audio buffers and video frames.
    struct Received
    {
        quint64 audioBuffers = 0;
        quint64 videoFrames = 0;
        // Test sources only: when the peer's sound last rose out of silence at the fake
        // speaker, in CLOCK_MONOTONIC nanoseconds (0 before it ever did).
        qint64 soundOnsetNs = 0;
    };

    virtual ~CallEngine() = default;
    virtual void setListener(Listener listener) = 0;
    // The capture; false with the reason when a device is missing or cannot open.
    virtual bool openLocal(bool video, QSize size, QString &error) = 0;
    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;
    virtual bool createLink(Link link, const Servers &servers, QString &error) = 0;
    virtual bool hasLink(Link link) const = 0;
    virtual bool addLocalTracks(Link link, QString &error) = 0;
    virtual void createOffer(Link link, bool video, Done done) = 0;
    virtual void createAnswer(Link link, bool video, Done done) = 0;
    virtual void setLocalDescription(Link link, const QString &type, const QString &sdp, Done done) = 0;
    virtual void setRemoteDescription(Link link, const QString &type, const QString &sdp, Done done) = 0;
    // Kept until the link has its remote description; false for a malformed candidate.
    virtual bool addIceCandidate(Link link, const QString &candidate, int mline, QString &error) = 0;
    virtual void setSpeaker(bool on) = 0;
    virtual void setMicrophone(bool on) = 0;
    virtual void setCamera(bool on) = 0;
    // False with the reason when there is no other camera; `front` tells which one is in use.
    virtual bool switchCamera(bool &front, QString &error) = 0;
    // A QVideoSink, held weakly; 0 the user's own picture, 1 the peer's.
    virtual void setVideoSink(int view, QObject *sink) = 0;
    virtual void closeLinks() = 0;
    virtual void closeLocal() = 0;
    virtual void closeRemote() = 0;
    virtual Received received() const = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;
    // Readies GStreamer for Qt Multimedia; called before the first Qt Multimedia object
    // of a view (see MediaSetup). The makers below do it themselves.
    virtual void prepareMultimedia() = 0;
    virtual std::unique_ptr<Player> makePlayer() = 0;
    // For the application's short sounds: one that replaces its sound often, even one
    // still loading, and never waits on a streaming thread. The plain player by default.
    virtual std::unique_ptr<Player> makeSoundPlayer() { return makePlayer(); }
    // At most one picture per frameIntervalMs, scaled down to analysedWidth at most.
    virtual std::unique_ptr<Camera> makeCamera(int frameIntervalMs, int analysedWidth) = 0;
    // The first frame of a video as PNG, fitted into `fit`; runs on the calling thread.
    virtual bool writeVideoStill(const QString &video, const QString &png, QSize fit) = 0;
    // The modules of a QR symbol (UTF-8, level M, no quiet zone), row by row; returns
    // the modules per side, or 0 with the writer's reason in `error`.
    virtual int encodeQr(const QString &text, QVector<bool> &dark, QString &error) = 0;
    // The texts of the QR codes in a picture, in the order the reader found them.
    virtual QStringList readQr(const QImage &image) = 0;
    virtual std::unique_ptr<CallEngine> makeCallEngine(const CallEngine::Options &options) = 0;
};

// The library's backend, loaded at the first call (from any thread); null when the
// library cannot be loaded, which the console is told once.
Backend *backend();

} // namespace media

// The library's one entry point, kavrel_media_backend (extern "C").
using KavrelMediaEntry = media::Backend *(*)();
