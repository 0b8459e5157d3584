#include "FrameSource.h"

#include "Log.h"

#include <QMediaDevices>
#include <QVideoFrame>

namespace {

std::function<FrameSource *(QObject *)> &factory()
{
    static std::function<FrameSource *(QObject *)> f;
    return f;
}

// Large camera pictures are analysed at this width at most.
constexpr int kAnalysedWidth = 1024;

} // namespace

FrameSource *FrameSource::create(QObject *parent)
{
    if (factory())
        return factory()(parent);
    return new CameraFrameSource(parent);
}

void FrameSource::setFactory(std::function<FrameSource *(QObject *)> f)
{
    factory() = std::move(f);
}

CameraFrameSource::CameraFrameSource(QObject *parent) : FrameSource(parent)
{
}

bool CameraFrameSource::ensureCamera()
{
    if (m_camera)
        return true;
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        return false;
    m_camera = std::make_unique<QCamera>(device);
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    connect(m_camera.get(), &QCamera::activeChanged, this, &FrameSource::activeChanged);
    connect(m_camera.get(), &QCamera::errorOccurred, this, [](QCamera::Error, const QString &text) {
        qCInfo(lcQr).noquote() << QStringLiteral("camera: ") + text;
    });
    setPreview(m_preview);
    return true;
}

void CameraFrameSource::start()
{
    if (ensureCamera())
        m_camera->start();
}

void CameraFrameSource::stop()
{
    if (m_camera)
        m_camera->stop();
}

bool CameraFrameSource::isActive() const
{
    return m_camera && m_camera->isActive();
}

void CameraFrameSource::setZoom(qreal zoom)
{
    if (!m_camera || !m_camera->isActive())
        return;
    const qreal most = std::max<qreal>(1, m_camera->maximumZoomFactor());
    m_camera->setZoomFactor(1 + std::clamp<qreal>(zoom, 0, 1) * (most - 1));
}

void CameraFrameSource::setPreview(QObject *videoOutput)
{
    m_preview = videoOutput;
    if (!m_session)
        return;
    if (videoOutput)
        m_session->setVideoOutput(videoOutput);
    else
        m_session->setVideoSink(&m_ownSink);
    watchSink(m_session->videoSink() ? m_session->videoSink() : &m_ownSink);
}

void CameraFrameSource::watchSink(QVideoSink *sink)
{
    if (sink == m_sink)
        return;
    disconnect(m_sinkConnection);
    m_sink = sink;
    m_sinkConnection = connect(sink, &QVideoSink::videoFrameChanged, this, &CameraFrameSource::onFrame);
}

void CameraFrameSource::onFrame(const QVideoFrame &videoFrame)
{
    if (!videoFrame.isValid() || (m_sinceLast.isValid() && m_sinceLast.elapsed() < kFrameIntervalMs))
        return;
    m_sinceLast.start();
    QImage image = videoFrame.toImage();
    if (image.width() > kAnalysedWidth)
        image = image.scaledToWidth(kAnalysedWidth, Qt::SmoothTransformation);
    if (!image.isNull())
        emit frame(image);
}
