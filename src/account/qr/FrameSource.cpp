/*
 * Supplies pictures for analysis, by default from a camera of the media library whose listener
 * callbacks are passed on as the frame and activeChanged signals. Without a backend or a camera
 * m_camera stays null, so the calls forwarded to it are guarded and do nothing.
 */
#include "account/qr/FrameSource_p.h"

#include "core/MediaBackend.h"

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
    // An empty function counts as no factory, so setFactory({}) brings the camera back for sources
    // created later.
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
    if (media::Backend *backend = media::backend())
        m_camera = backend->makeCamera(kFrameIntervalMs, kAnalysedWidth);
    if (!m_camera)
        return;
    // Called back on this thread by a camera this object owns.
    m_camera->setListener({[this](const QImage &image) { emit frame(image); }, [this] { emit activeChanged(); }});
}

// Defined here, where media::Camera is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
CameraFrameSource::~CameraFrameSource() = default;

void CameraFrameSource::start()
{
    if (m_camera)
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
    if (m_camera)
        m_camera->setZoom(zoom);
}

void CameraFrameSource::setPreview(QObject *videoOutput)
{
    if (m_camera)
        m_camera->setPreview(videoOutput);
}
