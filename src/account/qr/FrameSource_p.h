#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// Where the scanner's pictures come from: the camera, or still pictures in tests.
class FrameSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // 0 (none) to 1 (the most the device has); applied only while it runs.
    virtual void setZoom(qreal zoom) = 0;
    // The view that shows the live picture (a VideoOutput), when there is one.
    virtual void setPreview(QObject *videoOutput) { Q_UNUSED(videoOutput); }

    // The source a new scanner page gets: the camera unless tests replaced it.
    static FrameSource *create(QObject *parent);
    static void setFactory(std::function<FrameSource *(QObject *parent)> factory);

signals:
    // A picture worth analysing; the source thins them out.
    void frame(const QImage &image);
    void activeChanged();
};

namespace media {
class Camera;
}

// The system's default camera through the media library. Without a camera nothing is
// built (no capture pipeline runs): the source stays inactive and sends nothing.
class CameraFrameSource : public FrameSource
{
    Q_OBJECT

public:
    explicit CameraFrameSource(QObject *parent = nullptr);
    ~CameraFrameSource() override;

    void start() override;
    void stop() override;
    bool isActive() const override;
    void setZoom(qreal zoom) override;
    void setPreview(QObject *videoOutput) override;

    // At most one picture per this many milliseconds is analysed.
    static constexpr int kFrameIntervalMs = 250;

private:
    // Null without the media library.
    std::unique_ptr<media::Camera> m_camera;
};
