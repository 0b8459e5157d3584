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

class Backend
{
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Player> makePlayer() = 0;
    // At most one picture per frameIntervalMs, scaled down to analysedWidth at most.
    virtual std::unique_ptr<Camera> makeCamera(int frameIntervalMs, int analysedWidth) = 0;
    // The first frame of a video as PNG, fitted into `fit`; runs on the calling thread.
    virtual bool writeVideoStill(const QString &video, const QString &png, QSize fit) = 0;
    // The modules of a QR symbol (UTF-8, level M, no quiet zone), row by row; returns
    // the modules per side, or 0 with the writer's reason in `error`.
    virtual int encodeQr(const QString &text, QVector<bool> &dark, QString &error) = 0;
    // The texts of the QR codes in a picture, in the order the reader found them.
    virtual QStringList readQr(const QImage &image) = 0;
};

// The library's backend, loaded at the first call (from any thread); null when the
// library cannot be loaded, which the console is told once.
Backend *backend();

} // namespace media

// The library's one entry point, kavrel_media_backend (extern "C").
using KavrelMediaEntry = media::Backend *(*)();
