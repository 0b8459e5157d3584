// The media side of the program: what needs Qt Multimedia, GStreamer or the QR
// reader and writer, behind the plain interfaces of MediaBackend.h. The program
// loads this library at the first sound, voice note, camera picture, video still,
// QR symbol or call.
#include "core/MediaBackend.h"

#include <QAudioOutput>
#include <QCamera>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QElapsedTimer>

// Gives the program a single backend object through a C entry point, and that object makes the
// players, the camera and the call engine and handles QR symbols itself. Whatever touches
// GStreamer or Qt Multimedia passes through prepareGstreamer first, since the plugin ranking must
// be settled before Qt Multimedia looks for devices. Players and the camera turn Qt signals into
// calls on a replaceable listener; camera frames run from the capture session to a sink, then
// through a rate limit and a downscale. The macro must precede the ZXing headers, because it makes
// their results carry UTF-8 std::string text.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <gst/gst.h>

#include <algorithm>
#include <exception>
#include <mutex>

// These declarations repeat signatures defined in other sources, so a changed parameter list shows
// up only at link time.
bool writeVideoStill(const QString &video, const QString &png, QSize fit); // VideoStillGst.cpp
std::unique_ptr<media::CallEngine> makeGstCallEngine(const media::CallEngine::Options &options); // CallEngineGst.cpp
std::unique_ptr<media::Player> makeGstSoundPlayer(); // SoundPlayerGst.cpp

namespace {

// Camera errors are logged here as well, so a logging rule that mutes this category hides them
// too.
Q_LOGGING_CATEGORY(lcMedia, "kavrel.qr")

class QtPlayer final : public media::Player
{
public:
    QtPlayer()
    {
        m_player.setAudioOutput(&m_output);
        // The player is the context of its own connections, and it is destroyed before the
        // listener the lambdas read. Each signal looks the listener up afresh, so it can be
        // replaced at any time and any callback may be left empty.
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [this](QMediaPlayer::PlaybackState s) {
                             if (m_listener.stateChanged)
                                 m_listener.stateChanged(stateOf(s));
                         });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, [this](qint64 ms) {
            if (m_listener.positionChanged)
                m_listener.positionChanged(ms);
        });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia && m_listener.ended)
                m_listener.ended();
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error, const QString &error) {
                             if (m_listener.failed)
                                 m_listener.failed(error);
                         });
    }

    void setListener(Listener listener) override { m_listener = std::move(listener); }
    void setSource(const QUrl &source) override { m_player.setSource(source); }
    // Only the interface's kForever is translated; another count reaches QMediaPlayer as given.
    void setLoops(int loops) override { m_player.setLoops(loops == kForever ? QMediaPlayer::Infinite : loops); }
    void setVolume(float volume) override { m_output.setVolume(volume); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 duration() const override { return m_player.duration(); }
    State state() const override { return stateOf(m_player.playbackState()); }
    // A player without a source counts as Loading. Buffering, buffered and stalled media fall to
    // Other, so a sound that is already playing need not report Loaded.
    Status status() const override
    {
        switch (m_player.mediaStatus()) {
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
            return Status::Loading;
        case QMediaPlayer::LoadedMedia:
            return Status::Loaded;
        case QMediaPlayer::InvalidMedia:
            return Status::Invalid;
        case QMediaPlayer::EndOfMedia:
            return Status::Ended;
        default:
            return Status::Other;
        }
    }

private:
    static State stateOf(QMediaPlayer::PlaybackState s)
    {
        return s == QMediaPlayer::PlayingState  ? State::Playing
               : s == QMediaPlayer::PausedState ? State::Paused
                                                : State::Stopped;
    }

    Listener m_listener;
    // The output goes after the player that plays into it.
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

class QtCamera final : public media::Camera
{
public:
    QtCamera(int frameIntervalMs, int analysedWidth) : m_interval(frameIntervalMs), m_width(analysedWidth) {}

    void setListener(Listener listener) override { m_listener = std::move(listener); }

    // With no camera present this does nothing and tells the listener nothing; isActive() stays
    // false. The next start looks for a device again.
    void start() override
    {
        if (ensureCamera())
            m_camera->start();
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }
    bool isActive() const override { return m_camera && m_camera->isActive(); }
    void setZoom(qreal zoom) override
    {
        if (!m_camera || !m_camera->isActive())
            return;
        // Maps 0..1 linearly onto 1..most: with a maximum of 4, zoom 0.5 gives 1 + 0.5 * 3 = 2.5,
        // and zoom 2 is clamped to give 4. A maximum below 1 is raised to 1, which pins the factor
        // at 1. A zoom set while the camera is inactive is not remembered.
        const qreal most = std::max<qreal>(1, m_camera->maximumZoomFactor());
        m_camera->setZoomFactor(1 + std::clamp<qreal>(zoom, 0, 1) * (most - 1));
    }
    void setPreview(QObject *videoOutput) override
    {
        // Before the first start there is no session, so the output is only stored; ensureCamera
        // calls this again once the session exists.
        m_preview = videoOutput;
        if (!m_session)
            return;
        if (videoOutput)
            m_session->setVideoOutput(videoOutput);
        else
            m_session->setVideoSink(&m_ownSink);
        // Frames for analysis are taken from the sink the session draws into, so preview and
        // analysis share one stream. Without a preview the own sink keeps frames coming, and it
        // also ensures watchSink gets no null.
        watchSink(m_session->videoSink() ? m_session->videoSink() : &m_ownSink);
    }

private:
    // The camera and its session, once a camera exists; false when there is none.
    bool ensureCamera()
    {
        if (m_camera)
            return true;
        // The default device is read only when the camera is created; a later change of default
        // does not switch an existing camera.
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return false;
        m_camera = std::make_unique<QCamera>(device);
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setCamera(m_camera.get());
        QObject::connect(m_camera.get(), &QCamera::activeChanged, &m_ownSink, [this] {
            if (m_listener.activeChanged)
                m_listener.activeChanged();
        });
        QObject::connect(m_camera.get(), &QCamera::errorOccurred, &m_ownSink, [](QCamera::Error, const QString &text) {
            qCInfo(lcMedia).noquote() << QStringLiteral("camera: ") + text;
        });
        // If the stored preview has been destroyed meanwhile, its QPointer is null and the session
        // gets the own sink.
        setPreview(m_preview);
        return true;
    }

    void watchSink(QVideoSink *sink)
    {
        if (sink == m_sink)
            return;
        // Without this the former sink would go on delivering frames beside the new one.
        QObject::disconnect(m_sinkConnection);
        m_sink = sink;
        m_sinkConnection = QObject::connect(sink, &QVideoSink::videoFrameChanged, &m_ownSink,
                                            [this](const QVideoFrame &frame) { onFrame(frame); });
    }

    void onFrame(const QVideoFrame &videoFrame)
    {
        // The timer is invalid until the first frame, which therefore passes at once. With an
        // interval of 200 ms and frames every 33 ms, the one at 198 ms is skipped and the one at
        // 231 ms passes.
        if (!videoFrame.isValid() || (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_interval))
            return;
        // Started before the conversion, so the time spent converting counts towards the interval,
        // and a frame that fails to convert uses up its turn.
        m_sinceLast.start();
        QImage image = videoFrame.toImage();
        // Only shrinks, keeping the proportions: 1280x720 with a width of 640 becomes 640x360. A
        // null image has width 0, skips this and is dropped below.
        if (image.width() > m_width)
            image = image.scaledToWidth(m_width, Qt::SmoothTransformation);
        if (!image.isNull() && m_listener.frame)
            m_listener.frame(image);
    }

    const int m_interval;
    const int m_width;
    Listener m_listener;
    // Also the context of every connection: it goes last, so none outlives the rest.
    QVideoSink m_ownSink;
    QPointer<QObject> m_preview;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session; // goes before the camera
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_sinkConnection;
    QElapsedTimer m_sinceLast;
};

// Qt Multimedia starts every device provider GStreamer ranks as usable. The Vulkan one
// opens a GPU instance the program never uses, and where there is no Vulkan driver it
// fails and keeps its error text to the end. Ranked out before the first Qt Multimedia
// object, the device monitor never loads it. Not for the QR codes, which need neither.
void prepareGstreamer()
{
    // Simultaneous first callers wait here until the ranking is done; later calls pass straight
    // through.
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // The lookup gives null where that plugin is not installed; otherwise it returns a
        // reference that must be released.
        if (GstPluginFeature *vulkan = gst_registry_lookup_feature(gst_registry_get(), "vulkandeviceprovider")) {
            gst_plugin_feature_set_rank(vulkan, GST_RANK_NONE);
            gst_object_unref(vulkan);
        }
    });
}

// The writer's error correction levels run 0 to 8; 4 is level M.
constexpr int kEccLevelM = 4;

class QtBackend final : public media::Backend
{
public:
    void prepareMultimedia() override { prepareGstreamer(); }
    std::unique_ptr<media::Player> makePlayer() override
    {
        prepareGstreamer();
        return std::make_unique<QtPlayer>();
    }
    std::unique_ptr<media::Player> makeSoundPlayer() override
    {
        prepareGstreamer();
        return makeGstSoundPlayer();
    }
    std::unique_ptr<media::Camera> makeCamera(int frameIntervalMs, int analysedWidth) override
    {
        prepareGstreamer();
        return std::make_unique<QtCamera>(frameIntervalMs, analysedWidth);
    }
    bool writeVideoStill(const QString &video, const QString &png, QSize fit) override
    {
        prepareGstreamer();
        // The leading :: picks the free function; without it the call would resolve to this method
        // and recurse without end.
        return ::writeVideoStill(video, png, fit);
    }

    // Returns the side length in modules, with dark filled row by row, or 0 with a reason in error
    // and dark empty. For a side of 21, dark has 441 entries and module x=3, y=2 is at 2 * 21 + 3
    // = 45. The margin is 0, so the caller has to leave the quiet zone around the symbol.
    int encodeQr(const QString &text, QVector<bool> &dark, QString &error) override
    {
        dark.clear();
        try {
            ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
            // Without UTF-8 the writer throws on anything beyond Latin-1.
            writer.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(kEccLevelM).setMargin(0);
            // A requested size of 0 by 0 yields the smallest matrix, one bit per module.
            const ZXing::BitMatrix bits = writer.encode(text.toStdString(), 0, 0);
            if (bits.width() <= 0 || bits.width() != bits.height()) {
                error = QStringLiteral("the writer gave no square symbol");
                return 0;
            }
            const int size = bits.width();
            dark.resize(size * size);
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    dark[y * size + x] = bits.get(x, y);
            }
            return size;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown failure");
        }
        // An exception may come after the resize, so a partly filled array is emptied again.
        dark.clear();
        return 0;
    }

    std::unique_ptr<media::CallEngine> makeCallEngine(const media::CallEngine::Options &options) override
    {
        prepareGstreamer();
        return makeGstCallEngine(options);
    }

    // A null image, a picture without codes and a failed read all give an empty list.
    QStringList readQr(const QImage &image) override
    {
        QStringList out;
        if (image.isNull())
            return out;
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        try {
            ZXing::DecodeHints hints;
            hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
            // The view does not copy the pixels, so grey must outlive the read. QImage pads rows
            // to four bytes, hence the explicit stride: a picture 101 pixels wide has rows of 104
            // bytes.
            const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                        int(grey.bytesPerLine()));
            for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
                if (r.isValid())
                    out << QString::fromStdString(r.text());
            }
        } catch (const std::exception &) {
            // An unreadable picture holds no codes.
        }
        return out;
    }
};

} // namespace

// C linkage keeps the symbol name plain, so it can be looked up by name. The backend is built on
// the first call and remains owned here; callers must not delete it, and the library must stay
// loaded while anything it made is in use.
extern "C" Q_DECL_EXPORT media::Backend *kavrel_media_backend()
{
    static QtBackend backend;
    return &backend;
}
