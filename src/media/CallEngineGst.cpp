// The call media on GStreamer: one pipeline holds the capture, the preview and the
// sending webrtcbin; a second holds the receiving webrtcbin and the peer's media.
// GStreamer calls back on its own threads (streaming, ICE, webrtcbin's operations):
// those callbacks only copy what they were given and queue it to the engine, which
// lives on the UI thread; the call's state is touched nowhere else.
#define GST_USE_UNSTABLE_API
#include "core/MediaBackend.h"
#include "media/PeerInput.h"
#include "media/SampleToVideoFrame.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcCallMedia, "kavrel.calls.media")

// Opus at 48 kHz and VP8: what every standard WebRTC peer offers and accepts.
constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;
constexpr int kFrameRate = 30;
// Larger captures are scaled down into this box: real-time VP8 of a bigger picture
// costs more than a call's share of the cores.
constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 720;
// Packets the peer's stream may arrive late by and still be played.
constexpr int kJitterMs = 50;
// Sound goes in 40 ms packets: half the packets of 20 ms ones, and with them half the
// wake-ups, encryption and network work of every thread on the sound's path, for 20 ms
// more from mouth to ear.
constexpr int kOpusFrameMs = 40;
constexpr int kMallocArenas = 1;
// A peer that keeps sending candidates before its description is cut off here.
constexpr int kMaxPendingCandidates = 64;

// Payload types are the offerer's: the receiving link takes any, the sending link offers these.
const char kOpusCaps[] = "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000";
const char kVp8Caps[] = "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000";
// "opus/48000/2", as every peer writes it.
const char kOpusSendCaps[] =
    "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,encoding-params=(string)2,payload=111";
const char kVp8SendCaps[] = "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96";

// ---------------------------------------------------------------------------------
// GStreamer's debug output, when a user sets GST_DEBUG: the categories that print
// descriptions, candidates or the relay's address with its credential say nothing,
// and no line naming one of them gets through from another category.

const char *const kSecretCategories[] = {"webrtc", "nice", "libnice", "dtls", "srtp", "sdp"};
const char *const kSecretWords[] = {"turn://", "turns://", "candidate", "ice-pwd", "ice-ufrag", "fingerprint",
                                    "v=0",     "password", "credential"};

void filteredLog(GstDebugCategory *category, GstDebugLevel level, const gchar *file, const gchar *function,
                 gint line, GObject *object, GstDebugMessage *message, gpointer)
{
    const char *name = gst_debug_category_get_name(category);
    for (const char *prefix : kSecretCategories) {
        if (name && std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return;
    }
    const gchar *text = gst_debug_message_get(message);
    for (const char *word : kSecretWords) {
        if (text && std::strstr(text, word))
            return;
    }
    gst_debug_log_default(category, level, file, function, line, object, message, nullptr);
}

void dropLog(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void initGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A call starts and ends some thirty streaming threads; glibc gives each new
        // thread a malloc arena of its own (up to eight per core), and every arena keeps
        // the pages it once held: the process grew by megabytes with every call. One
        // arena gives them back at the end of a call; the media allocates little a frame.
        mallopt(M_ARENA_MAX, kMallocArenas);
        gst_init(nullptr, nullptr);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(filteredLog, nullptr, nullptr);
        // libnice's own messages (NICE_DEBUG) print candidates and the relay's login.
        g_log_set_handler("libnice", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                          dropLog, nullptr);
    });
}

GstElement *make(const char *factory, const char *name = nullptr)
{
    return gst_element_factory_make(factory, name);
}

// An element that opens its device: it must reach READY, else it is not there.
GstElement *openable(GstElement *element)
{
    if (!element)
        return nullptr;
    if (gst_element_set_state(element, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        return nullptr;
    }
    gst_element_set_state(element, GST_STATE_NULL);
    return element;
}

bool addAndLink(GstElement *bin, std::initializer_list<GstElement *> chain)
{
    for (GstElement *e : chain) {
        if (!e)
            return false;
    }
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(bin), e);
    GstElement *previous = nullptr;
    for (GstElement *e : chain) {
        if (previous && !gst_element_link(previous, e))
            return false;
        previous = e;
    }
    return true;
}

void syncAll(std::initializer_list<GstElement *> chain)
{
    // Downstream first, so no element receives data before it runs.
    for (auto it = std::rbegin(chain); it != std::rend(chain); ++it)
        gst_element_sync_state_with_parent(*it);
}

QStringList midsOf(const QString &sdp)
{
    QStringList mids;
    int mline = -1;
    for (const QString &line : sdp.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(QLatin1String("m="))) {
            ++mline;
            mids << QString();
        } else if (mline >= 0 && l.startsWith(QLatin1String("a=mid:"))) {
            mids[mline] = l.mid(6);
        }
    }
    return mids;
}

// One transport for every line (max-bundle), written the way every peer reads it:
// webrtcbin marks the later lines "bundle-only" with port 0, which a peer that does
// not know that attribute takes as refused lines. Port 9 and BUNDLE say the same.
QString withoutBundleOnly(const QString &sdp)
{
    QStringList sections = sdp.split(QStringLiteral("\r\nm="));
    for (int i = 1; i < sections.size(); ++i) {
        QString &m = sections[i];
        if (!m.contains(QLatin1String("\r\na=bundle-only")))
            continue;
        m.remove(QStringLiteral("\r\na=bundle-only"));
        const int space = m.indexOf(QLatin1Char(' '));
        if (space > 0 && m.mid(space + 1).startsWith(QLatin1String("0 ")))
            m.replace(space + 1, 1, QStringLiteral("9"));
    }
    return sections.join(QStringLiteral("\r\nm="));
}

// DTLS-SRTP always: every media line of the peer's description is a secure profile and
// the description carries a certificate fingerprint. A plain RTP peer is refused.
bool secureDescription(const GstSDPMessage *sdp, QString &error)
{
    bool fingerprint = gst_sdp_message_get_attribute_val(sdp, "fingerprint") != nullptr;
    const guint media = gst_sdp_message_medias_len(sdp);
    if (media == 0) {
        error = QStringLiteral("a description without media");
        return false;
    }
    for (guint i = 0; i < media; ++i) {
        const GstSDPMedia *m = gst_sdp_message_get_media(sdp, i);
        const char *proto = gst_sdp_media_get_proto(m);
        if (gst_sdp_media_get_port(m) == 0)
            continue; // a refused line carries nothing
        if (!proto || !std::strstr(proto, "TLS") || !std::strstr(proto, "SAVP")) {
            error = QStringLiteral("a media line without DTLS-SRTP");
            return false;
        }
        fingerprint = fingerprint || gst_sdp_media_get_attribute_val(m, "fingerprint") != nullptr;
    }
    if (!fingerprint) {
        error = QStringLiteral("a description without a certificate fingerprint");
        return false;
    }
    return true;
}

// "candidate:<foundation> <component> <udp|tcp> <priority> <address> <port> typ <type> ...".
bool wellFormedCandidate(const QString &candidate)
{
    if (!candidate.startsWith(QLatin1String("candidate:")))
        return false;
    const QStringList f = candidate.mid(10).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 8 || f[6] != QLatin1String("typ"))
        return false;
    bool ok = false;
    const int component = f[1].toInt(&ok);
    if (!ok || component < 1 || component > 2)
        return false;
    const QString transport = f[2].toLower();
    if (transport != QLatin1String("udp") && transport != QLatin1String("tcp"))
        return false;
    f[3].toUInt(&ok);
    if (!ok)
        return false;
    const int port = f[5].toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return false;
    static const QStringList types{QStringLiteral("host"), QStringLiteral("srflx"), QStringLiteral("prflx"),
                                   QStringLiteral("relay")};
    return types.contains(f[7]);
}

// The description as SDP, or null with the reason; a peer's must be DTLS-SRTP as well.
GstSDPMessage *readDescription(const QString &sdp, bool remote, QString &error)
{
    GstSDPMessage *message = nullptr;
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_new(&message) != GST_SDP_OK
        || gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()),
                                        message)
               != GST_SDP_OK) {
        error = QStringLiteral("an unreadable description");
    } else if (remote) {
        secureDescription(message, error);
    }
    if (error.isEmpty())
        return message;
    if (message)
        gst_sdp_message_free(message);
    return nullptr;
}

} // namespace

bool media::checkRemoteDescription(const QString &sdp, QString &error)
{
    GstSDPMessage *message = readDescription(sdp, true, error);
    if (!message)
        return false;
    gst_sdp_message_free(message);
    return true;
}

std::optional<QString> media::remoteCandidate(const QString &text, int mline, QString &error)
{
    QString candidate = text.trimmed();
    if (candidate.startsWith(QLatin1String("a=")))
        candidate = candidate.mid(2);
    if (candidate.isEmpty() || candidate == QLatin1String("end-of-candidates"))
        return QString();
    if (mline < 0 || !wellFormedCandidate(candidate)) {
        error = QStringLiteral("a malformed candidate");
        return std::nullopt;
    }
    return candidate;
}

namespace {

// ---------------------------------------------------------------------------------

class GstCallEngine final : public QObject, public media::CallEngine
{
public:
    explicit GstCallEngine(const Options &options) : m_options(options)
    {
        initGstreamer();
        for (auto &f : m_pending)
            f = false;
        for (auto &f : m_hasSink)
            f = false;
    }

    ~GstCallEngine() override
    {
        // The pipelines stop first: their threads are joined, no callback runs after.
        closeLinks();
        closeLocal();
    }

    void setListener(Listener listener) override { m_listener = std::move(listener); }

    bool openLocal(bool video, QSize size, QString &error) override { return openLocal(video, size, error, 0); }
    bool hasAudio() const override { return (m_send && m_atee) || m_restart.wanted; }
    bool hasVideo() const override { return (m_send && m_vtee) || (m_restart.wanted && m_restart.video); }
    bool createLink(Link link, const Servers &servers, QString &error) override;
    bool hasLink(Link link) const override { return m_links[link].webrtc != nullptr; }
    bool addLocalTracks(Link link, QString &error) override;
    void createOffer(Link link, bool video, Done done) override { describe(link, video, "create-offer", std::move(done)); }
    void createAnswer(Link link, bool video, Done done) override
    {
        describe(link, video, "create-answer", std::move(done));
    }
    void setLocalDescription(Link link, const QString &type, const QString &sdp, Done done) override
    {
        setDescription(link, type, sdp, false, std::move(done));
    }
    void setRemoteDescription(Link link, const QString &type, const QString &sdp, Done done) override
    {
        setDescription(link, type, sdp, true, std::move(done));
    }
    bool addIceCandidate(Link link, const QString &candidate, int mline, QString &error) override;
    void setSpeaker(bool on) override
    {
        m_speakerOn = on;
        if (m_speaker)
            g_object_set(m_speaker, "mute", !on, nullptr);
    }
    void setMicrophone(bool on) override
    {
        m_micOn = on;
        if (m_mic)
            g_object_set(m_mic, "mute", !on, nullptr);
    }
    void setCamera(bool on) override
    {
        m_cameraOn = on;
        if (m_camera)
            g_object_set(m_camera, "drop", !on, nullptr);
    }
    bool switchCamera(bool &front, QString &error) override;
    void setVideoSink(int view, QObject *sink) override
    {
        if (view < 0 || view > 1)
            return;
        m_sinks[view] = qobject_cast<QVideoSink *>(sink);
        m_hasSink[view] = !m_sinks[view].isNull();
    }
    void closeLinks() override;
    void closeLocal() override;
    void closeRemote() override
    {
        // The peer's media lives in the receiving pipeline, which closeLinks() ends.
        m_remoteAnnounced = false;
    }
    Received received() const override
    {
        return {m_audioBuffers.load(), m_videoFrames.load(), m_soundOnsetNs.load()};
    }

private:
    struct LinkState
    {
        GstElement *pipeline = nullptr; // owned: the receiving link's; the sending link lives in m_send
        GstElement *webrtc = nullptr;
        quint64 generation = 0;
        bool remoteSet = false;
        bool tracksAdded = false;
        QStringList mids;
        QList<QPair<QString, int>> pendingCandidates;
    };

    // What a GStreamer callback needs to find its way back: the engine (only ever
    // dereferenced on the UI thread), the link and the link's generation.
    struct Tag
    {
        QPointer<GstCallEngine> engine;
        Link link;
        quint64 generation;
    };
    struct PromiseTag : Tag
    {
        Done done;
        bool local = false;  // set-local-description
        bool remote = false; // set-remote-description
        QString sdp;         // the description being set
        std::atomic<bool> answered{false};
    };

    static void freeTag(gpointer data, GClosure *) { delete static_cast<Tag *>(data); }
    Tag *tag(Link link) { return new Tag{QPointer<GstCallEngine>(this), link, m_links[link].generation}; }

    bool current(Link link, quint64 generation) const
    {
        return m_links[link].webrtc && m_links[link].generation == generation;
    }

    struct Restart
    {
        bool wanted = false;
        bool video = false;
        QSize size;
    };
    bool openLocal(bool video, QSize size, QString &error, int camera);
    void restartCapture();
    void stopCapture();
    GstElement *audioSource(QString &error);
    GstElement *videoSource(int index, QString &error);
    GstElement *newWebrtc(Link link, const Servers &servers, QString &error);
    void describe(Link link, bool video, const char *signal, Done done);
    void setDescription(Link link, const QString &type, const QString &sdp, bool remote, Done done);
    void applyCandidate(Link link, const QString &candidate, int mline);
    void watchBus(GstElement *pipeline, Link link);

    // Callbacks on GStreamer's threads.
    static void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data);
    static void onIceState(GstElement *webrtc, GParamSpec *, gpointer data);
    static void onPadAdded(GstElement *, GstPad *pad, gpointer data);
    static void onPromise(GstPromise *promise, gpointer data);
    static void freePromiseTag(gpointer data);
    static GstFlowReturn onSample(GstAppSink *sink, gpointer data);
    static GstPadProbeReturn countAudio(GstPad *, GstPadProbeInfo *info, gpointer data);
    static void onSpeakerBuffer(GstElement *, GstBuffer *buffer, GstPad *pad, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data);

    // Their halves on the UI thread.
    void peerPad(quint64 generation, GstPad *pad, gulong blockProbe);
    // Lets a held pad go (all of them without a pad); each only once.
    void releaseBlocked(GstPad *pad, gulong probe);
    void deliverFrame(int view, const QVideoFrame &frame, quint32 epoch)
    {
        m_pending[view] = false;
        if (m_sinks[view] && epoch == m_pictureEpoch[view])
            m_sinks[view]->setVideoFrame(frame);
    }
    // A stream that ends leaves no picture behind in its view, which outlives the call;
    // a frame still on its way is dropped.
    void clearPicture(int view)
    {
        ++m_pictureEpoch[view];
        if (m_sinks[view])
            m_sinks[view]->setVideoFrame(QVideoFrame());
    }
    static void finish(PromiseTag *t, bool ok, const QString &text);

    GstElement *appSink(int view);

    Options m_options;
    Listener m_listener;

    GstElement *m_send = nullptr; // capture, preview and the sending link
    GstElement *m_atee = nullptr;
    GstElement *m_vtee = nullptr;
    GstElement *m_vsource = nullptr;
    GstElement *m_vconvert = nullptr;
    GstElement *m_mic = nullptr;
    GstElement *m_camera = nullptr;
    GstElement *m_speaker = nullptr;
    bool m_video = false;
    QSize m_size;
    int m_cameraIndex = 0;
    bool m_micOn = true;
    bool m_speakerOn = true;
    bool m_cameraOn = true;
    bool m_remoteAnnounced = false;
    Restart m_restart;
    LinkState m_links[2];
    quint64 m_generations = 0;

    QPointer<QVideoSink> m_sinks[2];
    // Read on the streaming threads.
    std::atomic<bool> m_hasSink[2];
    std::atomic<bool> m_pending[2]; // a frame of that view waits for the UI thread
    std::atomic<quint32> m_pictureEpoch[2] = {0, 0}; // by view: one more for each stream ended
    std::atomic<quint64> m_audioBuffers{0};
    std::atomic<quint64> m_videoFrames{0};
    // The peer's pads held until their decoders exist (added on a streaming thread).
    std::mutex m_blockedLock;
    std::vector<std::pair<GstPad *, gulong>> m_blocked;
    bool m_closing = false;
    // The fake speaker's: whether it plays sound now, and since when.
    std::atomic<bool> m_loud{false};
    std::atomic<qint64> m_soundOnsetNs{0};
};

struct SinkTag
{
    GstCallEngine *engine;
    int view;
};

// ---------------------------------------------------------------------------------
// Devices

GstElement *GstCallEngine::audioSource(QString &error)
{
    if (m_options.testSources) {
        GstElement *src = make("audiotestsrc");
        // One buffer an Opus frame (kOpusFrameMs).
        g_object_set(src, "is-live", TRUE, "wave", 0, "freq", 440.0, "volume", 0.2, "samplesperbuffer",
                     48 * kOpusFrameMs, nullptr);
        return src;
    }
    // The sound server's default microphone (PulseAudio, or PipeWire through its
    // PulseAudio service).
    for (const char *factory : {"pulsesrc", "pipewiresrc"}) {
        if (GstElement *src = openable(make(factory)))
            return src;
    }
    error = QStringLiteral("no microphone");
    return nullptr;
}

GstElement *GstCallEngine::videoSource(int index, QString &error)
{
    if (m_options.testSources) {
        GstElement *src = make("videotestsrc");
        // The two "cameras" of the test sources tell themselves apart by their picture.
        g_object_set(src, "is-live", TRUE, "pattern", index == 0 ? 0 : 18, nullptr);
        return src;
    }
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor);
    GstElement *src = nullptr;
    if (GstDevice *device = static_cast<GstDevice *>(g_list_nth_data(devices, guint(index))))
        src = openable(gst_device_create_element(device, nullptr));
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    if (!src && index == 0)
        src = openable(make("v4l2src"));
    if (!src)
        error = QStringLiteral("no camera");
    return src;
}

int cameraCount(bool testSources)
{
    if (testSources)
        return 2;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor);
    const int n = int(g_list_length(devices));
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return n;
}

GstElement *GstCallEngine::appSink(int view)
{
    GstElement *sink = make("appsink");
    GstCaps *caps = gst_caps_from_string("video/x-raw,format=I420");
    g_object_set(sink, "caps", caps, "sync", view == media::CallEngine::Receiving, "max-buffers", 1, "drop", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GstCallEngine::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SinkTag{this, view},
                               [](gpointer d) { delete static_cast<SinkTag *>(d); });
    return sink;
}

bool GstCallEngine::openLocal(bool video, QSize size, QString &error, int camera)
{
    closeLocal();
    m_cameraIndex = camera;
    m_video = video;
    m_size = size.boundedTo(QSize(kMaxWidth, kMaxHeight));
    if (size.width() > kMaxWidth || size.height() > kMaxHeight)
        m_size = size.scaled(QSize(kMaxWidth, kMaxHeight), Qt::KeepAspectRatio);
    m_size = QSize(std::max(2, m_size.width() & ~1), std::max(2, m_size.height() & ~1));

    GstElement *asrc = audioSource(error);
    if (!asrc)
        return false;
    GstElement *vsrc = nullptr;
    if (video) {
        vsrc = videoSource(m_cameraIndex, error);
        if (!vsrc) {
            gst_object_unref(asrc);
            return false;
        }
    }
    m_send = gst_pipeline_new("call-sending");
    watchBus(m_send, Sending);
    GstElement *aconv = make("audioconvert");
    GstElement *ares = make("audioresample");
    GstElement *acaps = make("capsfilter");
    GstCaps *caps = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
    g_object_set(acaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    m_mic = make("volume");
    g_object_set(m_mic, "mute", !m_micOn, nullptr);
    m_atee = make("tee");
    g_object_set(m_atee, "allow-not-linked", TRUE, nullptr);
    bool ok = addAndLink(m_send, {asrc, aconv, ares, acaps, m_mic, m_atee});
    if (ok && video) {
        m_vsource = vsrc;
        m_vconvert = make("videoconvert");
        GstElement *scale = make("videoscale");
        GstElement *rate = make("videorate");
        GstElement *vcaps = make("capsfilter");
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                   m_size.width(), "height", G_TYPE_INT, m_size.height(), "framerate",
                                   GST_TYPE_FRACTION, kFrameRate, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                   nullptr);
        g_object_set(vcaps, "caps", caps, nullptr);
        gst_caps_unref(caps);
        m_camera = make("valve");
        g_object_set(m_camera, "drop", !m_cameraOn, nullptr);
        m_vtee = make("tee");
        g_object_set(m_vtee, "allow-not-linked", TRUE, nullptr);
        // The user's own picture: the newest frame only.
        GstElement *queue = make("queue");
        g_object_set(queue, "leaky", 2, "max-size-buffers", 1, "max-size-bytes", 0, "max-size-time", guint64(0),
                     nullptr);
        ok = addAndLink(m_send, {vsrc, m_vconvert, scale, rate, vcaps, m_camera, m_vtee, queue, appSink(0)});
    } else if (vsrc) {
        gst_object_unref(vsrc);
    }
    if (!ok || gst_element_set_state(m_send, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = QStringLiteral("the capture does not start");
        closeLocal();
        return false;
    }
    return true;
}

bool GstCallEngine::switchCamera(bool &front, QString &error)
{
    if (!m_vsource) {
        error = QStringLiteral("no camera open");
        return false;
    }
    const int count = cameraCount(m_options.testSources);
    if (count < 2) {
        error = QStringLiteral("no other camera");
        return false;
    }
    const int next = (m_cameraIndex + 1) % count;
    GstElement *replacement = videoSource(next, error);
    if (!replacement)
        return false;
    gst_element_set_state(m_vsource, GST_STATE_NULL);
    gst_element_unlink(m_vsource, m_vconvert);
    gst_bin_remove(GST_BIN(m_send), m_vsource);
    m_vsource = replacement;
    gst_bin_add(GST_BIN(m_send), m_vsource);
    gst_element_link(m_vsource, m_vconvert);
    gst_element_sync_state_with_parent(m_vsource);
    m_cameraIndex = next;
    front = next == 0;
    return true;
}

void GstCallEngine::closeLocal()
{
    m_restart = Restart{};
    if (m_links[Sending].webrtc) {
        // The sending link lives in the capture's pipeline and goes with it.
        m_links[Sending] = LinkState{};
        m_links[Sending].generation = ++m_generations;
    }
    stopCapture();
    clearPicture(0); // the user's own
    m_cameraIndex = 0;
}

// ---------------------------------------------------------------------------------
// Links

GstElement *GstCallEngine::newWebrtc(Link link, const Servers &servers, QString &error)
{
    GstElement *webrtc = make("webrtcbin", link == Sending ? "sending" : "receiving");
    if (!webrtc) {
        error = QStringLiteral("no webrtcbin");
        return nullptr;
    }
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    // The jitter buffer's hold: webrtcbin's default (200 ms) alone is more than a
    // conversation bears from mouth to ear; this covers a usual network's jitter.
    if (link == Receiving) {
        g_object_set(webrtc, "latency", guint(kJitterMs), nullptr);
        // No lip sync: it holds the sound back for as long as the peer's picture takes
        // more than its sound to capture and encode (tens of milliseconds, more on a busy
        // machine), and late sound hurts a conversation more than a picture a little
        // behind it. rtpbin ignores a stream's sync offset larger than this.
        if (GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
            g_object_set(rtpbin, "max-ts-offset", gint64(1), nullptr);
            gst_object_unref(rtpbin);
        } else {
            qCWarning(lcCallMedia) << "no rtpbin in the receiving link: sound waits for the picture";
        }
    }
    if (!servers.stun.isEmpty())
        g_object_set(webrtc, "stun-server", servers.stun.toUtf8().constData(), nullptr);
    if (!servers.turn.isEmpty())
        g_object_set(webrtc, "turn-server", servers.turn.toUtf8().constData(), nullptr);
    if (m_options.relayOnly)
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    GstWebRTCICE *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    // No UPnP: the agent would ask the local network's router to open ports (and
    // search for it by multicast) on every call.
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        GObject *agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
            g_object_set(agent, "upnp", FALSE, nullptr);
        // Keepalives that expect an answer: a peer that is gone (its process killed, its
        // network lost) fails the link, where plain keepalives would keep it "completed".
        if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
            g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
        if (agent)
            g_object_unref(agent);
    }
    if (!m_options.localAddresses.isEmpty()) {
        for (const QString &address : m_options.localAddresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
            if (!added)
                qCWarning(lcCallMedia).noquote() << "ICE does not take the local address" << address;
        }
    }
    if (ice)
        gst_object_unref(ice);
    g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(&GstCallEngine::onIceCandidate), tag(link),
                          &GstCallEngine::freeTag, GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::ice-connection-state", G_CALLBACK(&GstCallEngine::onIceState), tag(link),
                          &GstCallEngine::freeTag, GConnectFlags(0));
    return webrtc;
}

bool GstCallEngine::createLink(Link link, const Servers &servers, QString &error)
{
    if (m_links[link].webrtc) {
        error = QStringLiteral("the link exists");
        return false;
    }
    if (link == Sending)
        restartCapture();
    LinkState &l = m_links[link];
    // Candidates that came before the link are kept for it.
    auto pending = std::move(l.pendingCandidates);
    l = LinkState{};
    l.pendingCandidates = std::move(pending);
    l.generation = ++m_generations;
    GstElement *webrtc = newWebrtc(link, servers, error);
    if (!webrtc)
        return false;
    if (link == Sending) {
        if (!m_send) {
            gst_object_unref(webrtc);
            error = QStringLiteral("no local stream");
            return false;
        }
        gst_bin_add(GST_BIN(m_send), webrtc);
        l.webrtc = webrtc;
        gst_element_sync_state_with_parent(webrtc);
        return true;
    }
    l.pipeline = gst_pipeline_new("call-receiving");
    watchBus(l.pipeline, Receiving);
    gst_bin_add(GST_BIN(l.pipeline), webrtc);
    l.webrtc = webrtc;
    g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(&GstCallEngine::onPadAdded), tag(link),
                          &GstCallEngine::freeTag, GConnectFlags(0));
    // What this side takes: Opus, and VP8 on a video call.
    for (const char *codec : {kOpusCaps, kVp8Caps}) {
        if (codec == kVp8Caps && !m_video)
            break;
        GstCaps *caps = gst_caps_from_string(codec);
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                              &transceiver);
        gst_caps_unref(caps);
        if (transceiver)
            gst_object_unref(transceiver);
    }
    if (gst_element_set_state(l.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = QStringLiteral("the receiving link does not start");
        closeLinks();
        return false;
    }
    return true;
}

bool GstCallEngine::addLocalTracks(Link link, QString &error)
{
    LinkState &l = m_links[link];
    if (link != Sending || !l.webrtc || !m_atee) {
        error = QStringLiteral("no sending link or no local stream");
        return false;
    }
    if (l.tracksAdded)
        return true;
    auto attach = [&](GstElement *tee, std::initializer_list<GstElement *> chain, const char *codecCaps) {
        if (!addAndLink(m_send, chain))
            return false;
        GstElement *last = *std::rbegin(chain);
        GstPad *sinkPad = gst_element_request_pad_simple(l.webrtc, "sink_%u");
        GstPad *srcPad = gst_element_get_static_pad(last, "src");
        const bool linked = sinkPad && gst_pad_link(srcPad, sinkPad) == GST_PAD_LINK_OK;
        gst_object_unref(srcPad);
        if (linked) {
            GstWebRTCRTPTransceiver *transceiver = nullptr;
            g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                GstCaps *caps = gst_caps_from_string(codecCaps);
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                             "codec-preferences", caps, nullptr);
                gst_caps_unref(caps);
                gst_object_unref(transceiver);
            }
        }
        if (sinkPad)
            gst_object_unref(sinkPad);
        syncAll(chain);
        return linked && gst_element_link(tee, *chain.begin());
    };
    GstElement *opus = make("opusenc");
    if (opus)
        g_object_set(opus, "audio-type", 2048 /* voice */, "frame-size", kOpusFrameMs, "bitrate", 32000, nullptr);
    GstElement *opusPay = make("rtpopuspay");
    if (opusPay)
        g_object_set(opusPay, "pt", kOpusPayload, nullptr);
    // No queue before the encoder: the capture's own thread encodes and sends each frame
    // of sound, one thread woken a packet instead of two.
    bool ok = attach(m_atee, {opus, opusPay}, kOpusSendCaps);
    if (ok && m_vtee) {
        GstElement *vp8 = make("vp8enc");
        if (vp8)
            g_object_set(vp8, "deadline", gint64(1), "cpu-used", 8, "threads", 2, "target-bitrate", 1000000,
                         "keyframe-max-dist", 60, "error-resilient", 1, "lag-in-frames", 0, nullptr);
        GstElement *vp8Pay = make("rtpvp8pay");
        if (vp8Pay)
            g_object_set(vp8Pay, "pt", kVp8Payload, "picture-id-mode", 2, nullptr);
        GstElement *queue = make("queue");
        g_object_set(queue, "leaky", 2, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time", guint64(0),
                     nullptr);
        ok = attach(m_vtee, {queue, vp8, vp8Pay}, kVp8SendCaps);
    }
    if (!ok) {
        error = QStringLiteral("the local tracks do not link");
        return false;
    }
    l.tracksAdded = true;
    return true;
}

void GstCallEngine::closeLinks()
{
    const bool hadSending = m_links[Sending].webrtc != nullptr;
    {
        std::lock_guard<std::mutex> lock(m_blockedLock);
        m_closing = true;
    }
    releaseBlocked(nullptr, 0);
    for (Link link : {Sending, Receiving}) {
        LinkState &l = m_links[link];
        if (l.pipeline) {
            gst_element_set_state(l.pipeline, GST_STATE_NULL);
            gst_bus_set_sync_handler(GST_ELEMENT_BUS(l.pipeline), nullptr, nullptr, nullptr);
            gst_object_unref(l.pipeline);
        }
        l = LinkState{};
        l.generation = ++m_generations;
    }
    {
        std::lock_guard<std::mutex> lock(m_blockedLock);
        m_closing = false;
    }
    m_speaker = nullptr;
    m_remoteAnnounced = false;
    m_pending[1] = false;
    clearPicture(1); // the peer's
    m_loud = false;
    if (hadSending && m_send) {
        // The encoders hang off the capture's tees: the capture starts again without
        // them, which is simpler and surer than unlinking live branches. Later, so
        // that a call's end (its links, then its capture) opens no device again.
        const bool video = m_vtee != nullptr;
        stopCapture();
        m_restart = Restart{true, video, m_size};
        QPointer<GstCallEngine> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard] {
                if (guard)
                    guard->restartCapture();
            },
            Qt::QueuedConnection);
    }
}

void GstCallEngine::restartCapture()
{
    if (!m_restart.wanted)
        return;
    const Restart r = std::exchange(m_restart, Restart{});
    const int camera = m_cameraIndex;
    QString error;
    if (!openLocal(r.video, r.size, error, camera))
        qCWarning(lcCallMedia).noquote() << "the capture did not start again:" << error;
}

void GstCallEngine::stopCapture()
{
    if (m_send) {
        gst_element_set_state(m_send, GST_STATE_NULL);
        gst_bus_set_sync_handler(GST_ELEMENT_BUS(m_send), nullptr, nullptr, nullptr);
        gst_object_unref(m_send);
    }
    m_send = m_atee = m_vtee = m_vsource = m_vconvert = m_mic = m_camera = nullptr;
    m_pending[0] = false;
}

void GstCallEngine::describe(Link link, bool, const char *signal, Done done)
{
    LinkState &l = m_links[link];
    auto *t = new PromiseTag;
    t->engine = this;
    t->link = link;
    t->generation = l.generation;
    t->done = std::move(done);
    if (!l.webrtc) {
        finish(t, false, QStringLiteral("no connection"));
        delete t;
        return;
    }
    GstPromise *promise = gst_promise_new_with_change_func(&GstCallEngine::onPromise, t, &GstCallEngine::freePromiseTag);
    g_signal_emit_by_name(l.webrtc, signal, nullptr, promise);
}

void GstCallEngine::setDescription(Link link, const QString &type, const QString &sdp, bool remote, Done done)
{
    LinkState &l = m_links[link];
    auto *t = new PromiseTag;
    t->engine = this;
    t->link = link;
    t->generation = l.generation;
    t->done = std::move(done);
    t->local = !remote;
    t->remote = remote;
    t->sdp = sdp;
    GstWebRTCSDPType sdpType = type == QLatin1String("offer")    ? GST_WEBRTC_SDP_TYPE_OFFER
                               : type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER
                                                                 : GstWebRTCSDPType(0);
    GstSDPMessage *message = nullptr;
    QString error;
    if (!l.webrtc)
        error = QStringLiteral("no connection");
    else if (sdpType == 0)
        error = QStringLiteral("a description of an unknown type");
    // The sending link offers and takes answers; the receiving link takes offers.
    else if (remote && (link == Sending) != (sdpType == GST_WEBRTC_SDP_TYPE_ANSWER))
        error = QStringLiteral("a description of the wrong type for its link");
    else
        message = readDescription(sdp, remote, error);
    if (!error.isEmpty()) {
        if (message)
            gst_sdp_message_free(message);
        finish(t, false, error);
        delete t;
        return;
    }
    GstWebRTCSessionDescription *description = gst_webrtc_session_description_new(sdpType, message);
    GstPromise *promise = gst_promise_new_with_change_func(&GstCallEngine::onPromise, t, &GstCallEngine::freePromiseTag);
    g_signal_emit_by_name(l.webrtc, remote ? "set-remote-description" : "set-local-description", description,
                          promise);
    gst_webrtc_session_description_free(description);
}

bool GstCallEngine::addIceCandidate(Link link, const QString &text, int mline, QString &error)
{
    const std::optional<QString> read = media::remoteCandidate(text, mline, error);
    if (!read)
        return false;
    // The end of the peer's candidates: nothing to add.
    if (read->isEmpty())
        return true;
    const QString &candidate = *read;
    LinkState &l = m_links[link];
    if (!l.webrtc || !l.remoteSet) {
        // Its link, or the link's description, is still to come: kept for then.
        if (l.pendingCandidates.size() >= kMaxPendingCandidates) {
            error = QStringLiteral("too many candidates before the description");
            return false;
        }
        l.pendingCandidates.append({candidate, mline});
        return true;
    }
    applyCandidate(link, candidate, mline);
    return true;
}

void GstCallEngine::applyCandidate(Link link, const QString &candidate, int mline)
{
    g_signal_emit_by_name(m_links[link].webrtc, "add-ice-candidate", guint(mline), candidate.toUtf8().constData());
}

// ---------------------------------------------------------------------------------
// Callbacks, on GStreamer's threads: copy, queue, return.

void GstCallEngine::onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
{
    const Tag t = *static_cast<Tag *>(data);
    QString text = QString::fromUtf8(candidate ? candidate : "");
    if (text.startsWith(QLatin1String("a=")))
        text = text.mid(2);
    if (text.isEmpty())
        return;
    QMetaObject::invokeMethod(
        t.engine.data(),
        [t, text, mline] {
            GstCallEngine *self = t.engine.data();
            if (!self || !self->current(t.link, t.generation) || !self->m_listener.candidate)
                return;
            const QStringList &mids = self->m_links[t.link].mids;
            const QString mid = int(mline) < mids.size() ? mids[int(mline)] : QString::number(mline);
            self->m_listener.candidate(t.link, text, mid, int(mline));
        },
        Qt::QueuedConnection);
}

void GstCallEngine::onIceState(GstElement *webrtc, GParamSpec *, gpointer data)
{
    const Tag t = *static_cast<Tag *>(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    IceState mapped = IceNew;
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
        mapped = IceNew;
        break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
        mapped = IceChecking;
        break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
        mapped = IceConnected;
        break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
        mapped = IceCompleted;
        break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
        mapped = IceFailed;
        break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
        mapped = IceDisconnected;
        break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
        mapped = IceClosed;
        break;
    }
    QMetaObject::invokeMethod(
        t.engine.data(),
        [t, mapped] {
            GstCallEngine *self = t.engine.data();
            if (self && self->current(t.link, t.generation) && self->m_listener.iceState)
                self->m_listener.iceState(t.link, mapped);
        },
        Qt::QueuedConnection);
}

void GstCallEngine::onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    const Tag t = *static_cast<Tag *>(data);
    // The engine outlives its pipelines, whose threads are joined before it goes.
    GstCallEngine *engine = t.engine.data();
    if (!engine)
        return;
    // Held until the UI thread has built the pad's decoder: unlinked, the first
    // packets would stop the link's stream. A link closing meanwhile lets it go first:
    // the pipeline's stop would otherwise wait for the held thread forever.
    gulong probe = 0;
    {
        std::lock_guard<std::mutex> lock(engine->m_blockedLock);
        if (engine->m_closing)
            return;
        probe = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
            [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
        engine->m_blocked.push_back({GST_PAD(gst_object_ref(pad)), probe});
    }
    // Released with the call, run or not: an engine gone first leaves no pad behind.
    std::shared_ptr<GstPad> held(GST_PAD(gst_object_ref(pad)), [](GstPad *p) { gst_object_unref(p); });
    QMetaObject::invokeMethod(
        t.engine.data(),
        [t, held, probe] {
            if (GstCallEngine *self = t.engine.data())
                self->peerPad(t.generation, held.get(), probe);
        },
        Qt::QueuedConnection);
}

void GstCallEngine::releaseBlocked(GstPad *pad, gulong probe)
{
    std::lock_guard<std::mutex> lock(m_blockedLock);
    for (auto it = m_blocked.begin(); it != m_blocked.end();) {
        if (pad && (it->first != pad || it->second != probe)) {
            ++it;
            continue;
        }
        gst_pad_remove_probe(it->first, it->second);
        gst_object_unref(it->first);
        it = m_blocked.erase(it);
    }
}

void GstCallEngine::peerPad(quint64 generation, GstPad *pad, gulong blockProbe)
{
    LinkState &l = m_links[Receiving];
    if (!current(Receiving, generation)) {
        releaseBlocked(pad, blockProbe);
        return;
    }
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString media = QString::fromUtf8(s ? gst_structure_get_string(s, "media") : "");
    const QString codec = QString::fromUtf8(s ? gst_structure_get_string(s, "encoding-name") : "").toUpper();
    if (caps)
        gst_caps_unref(caps);
    bool ok = false;
    GstElement *first = nullptr;
    if (media == QLatin1String("audio") && codec == QLatin1String("OPUS")) {
        // No queue: the jitter buffer's own thread decodes and plays each packet.
        GstElement *depay = make("rtpopusdepay");
        GstElement *decode = make("opusdec");
        GstElement *convert = make("audioconvert");
        GstElement *resample = make("audioresample");
        m_speaker = make("volume");
        g_object_set(m_speaker, "mute", !m_speakerOn, nullptr);
        // The fake speaker plays 16-bit samples, so that it can tell sound from silence.
        GstElement *format = make("capsfilter");
        if (format) {
            GstCaps *caps = gst_caps_from_string(m_options.testSources ? "audio/x-raw,format=S16LE" : "audio/x-raw");
            g_object_set(format, "caps", caps, nullptr);
            gst_caps_unref(caps);
        }
        GstElement *sink = make(m_options.testSources ? "fakesink" : "autoaudiosink");
        if (m_options.testSources && sink) {
            g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
            // After the clock wait: when the sound would be heard.
            g_signal_connect(sink, "handoff", G_CALLBACK(&GstCallEngine::onSpeakerBuffer), this);
        }
        ok = addAndLink(l.pipeline, {depay, decode, convert, resample, m_speaker, format, sink});
        if (ok) {
            GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, &GstCallEngine::countAudio, this, nullptr);
            gst_object_unref(sinkPad);
            syncAll({depay, decode, convert, resample, m_speaker, format, sink});
        }
        first = depay;
    } else if (media == QLatin1String("video") && codec == QLatin1String("VP8")) {
        GstElement *queue = make("queue");
        GstElement *depay = make("rtpvp8depay");
        GstElement *decode = make("vp8dec");
        GstElement *convert = make("videoconvert");
        GstElement *sink = appSink(Receiving);
        ok = addAndLink(l.pipeline, {queue, depay, decode, convert, sink});
        if (ok)
            syncAll({queue, depay, decode, convert, sink});
        first = queue;
    }
    if (!ok) {
        // Nothing this side can play: taken and dropped.
        GstElement *sink = make("fakesink");
        gst_bin_add(GST_BIN(l.pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        first = sink;
    }
    GstPad *sinkPad = gst_element_get_static_pad(first, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    releaseBlocked(pad, blockProbe);
    if (ok && !m_remoteAnnounced) {
        m_remoteAnnounced = true;
        if (m_listener.remoteStream)
            m_listener.remoteStream();
    }
}

void GstCallEngine::onPromise(GstPromise *promise, gpointer data)
{
    auto *t = static_cast<PromiseTag *>(data);
    bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    QString text;
    const GstStructure *reply = ok ? gst_promise_get_reply(promise) : nullptr;
    if (reply && gst_structure_has_field(reply, "error")) {
        GError *error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        text = QString::fromUtf8(error ? error->message : "failed");
        if (error)
            g_error_free(error);
        ok = false;
    } else if (reply) {
        for (const char *field : {"offer", "answer"}) {
            if (!gst_structure_has_field(reply, field))
                continue;
            GstWebRTCSessionDescription *description = nullptr;
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
            if (description) {
                gchar *sdp = gst_sdp_message_as_text(description->sdp);
                text = withoutBundleOnly(QString::fromUtf8(sdp));
                g_free(sdp);
                gst_webrtc_session_description_free(description);
            }
        }
    } else if (!ok) {
        text = QStringLiteral("no reply");
    }
    gst_promise_unref(promise);
    finish(t, ok, text);
}

void GstCallEngine::finish(PromiseTag *t, bool ok, const QString &text)
{
    if (t->answered.exchange(true))
        return;
    QMetaObject::invokeMethod(
        t->engine.data(),
        [engine = t->engine, link = t->link, generation = t->generation, done = t->done, local = t->local,
         remote = t->remote, sdp = t->sdp, ok, text] {
            GstCallEngine *self = engine.data();
            if (!self)
                return;
            if (!self->current(link, generation)) {
                done(false, QStringLiteral("the connection closed"));
                return;
            }
            LinkState &l = self->m_links[link];
            if (ok && local)
                l.mids = midsOf(sdp);
            if (ok && remote) {
                l.remoteSet = true;
                const auto pending = std::exchange(l.pendingCandidates, {});
                for (const auto &[candidate, mline] : pending)
                    self->applyCandidate(link, candidate, mline);
            }
            done(ok, text);
        },
        Qt::QueuedConnection);
}

void GstCallEngine::freePromiseTag(gpointer data)
{
    auto *t = static_cast<PromiseTag *>(data);
    finish(t, false, QStringLiteral("no reply"));
    delete t;
}

GstFlowReturn GstCallEngine::onSample(GstAppSink *appsink, gpointer data)
{
    const SinkTag *t = static_cast<SinkTag *>(data);
    GstCallEngine *self = t->engine;
    GstSample *sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return GST_FLOW_OK;
    const int view = t->view;
    if (view == Receiving)
        ++self->m_videoFrames;
    if (!self->m_hasSink[view] || self->m_pending[view].exchange(true)) {
        // No view draws it, or the last frame is still on its way to the view.
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    const QVideoFrame frame = media::sampleToVideoFrame(sample);
    gst_sample_unref(sample);
    if (!frame.isValid()) {
        self->m_pending[view] = false;
        return GST_FLOW_OK;
    }
    QPointer<GstCallEngine> guard(self);
    const quint32 epoch = self->m_pictureEpoch[view];
    QMetaObject::invokeMethod(
        self,
        [guard, view, frame, epoch] {
            if (guard)
                guard->deliverFrame(view, frame, epoch);
        },
        Qt::QueuedConnection);
    return GST_FLOW_OK;
}

GstPadProbeReturn GstCallEngine::countAudio(GstPad *, GstPadProbeInfo *, gpointer data)
{
    ++static_cast<GstCallEngine *>(data)->m_audioBuffers;
    return GST_PAD_PROBE_OK;
}

void GstCallEngine::onSpeakerBuffer(GstElement *, GstBuffer *buffer, GstPad *pad, gpointer data)
{
    auto *self = static_cast<GstCallEngine *>(data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstAudioInfo info;
    const bool known = caps && gst_audio_info_from_caps(&info, caps);
    if (caps)
        gst_caps_unref(caps);
    GstMapInfo map;
    if (!known || GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_S16LE || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Loud above a tenth of full scale, quiet again below a hundredth: the gap keeps a
    // codec's ringing from counting twice.
    const auto *samples = reinterpret_cast<const qint16 *>(map.data);
    const gsize count = map.size / sizeof(qint16);
    const int channels = std::max(1, GST_AUDIO_INFO_CHANNELS(&info));
    gsize first = count;
    int peak = 0;
    for (gsize i = 0; i < count; ++i) {
        const int v = std::abs(int(samples[i]));
        peak = std::max(peak, v);
        if (first == count && v > 3277)
            first = i;
    }
    gst_buffer_unmap(buffer, &map);
    if (!self->m_loud && first < count) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 offsetNs = qint64(first / gsize(channels)) * 1000000000 / std::max(1, GST_AUDIO_INFO_RATE(&info));
        self->m_soundOnsetNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec + offsetNs;
        self->m_loud = true;
    } else if (self->m_loud && peak < 328) {
        self->m_loud = false;
    }
}

void GstCallEngine::watchBus(GstElement *pipeline, Link link)
{
    gst_bus_set_sync_handler(GST_ELEMENT_BUS(pipeline), &GstCallEngine::onBusMessage, tag(link),
                             [](gpointer d) { delete static_cast<Tag *>(d); });
}

GstBusSyncReply GstCallEngine::onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    // A dropped message is the handler's to release: kept, it holds its element and
    // with it the whole pipeline.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    const Tag *t = static_cast<Tag *>(data);
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    // The element and GStreamer's sentence; never the debug detail, which may quote
    // a description or an address.
    const QString text = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + QStringLiteral(": ")
                         + QString::fromUtf8(error ? error->message : "error");
    if (error)
        g_error_free(error);
    gst_message_unref(message);
    QMetaObject::invokeMethod(
        t->engine.data(),
        [engine = t->engine, link = t->link, text] {
            GstCallEngine *self = engine.data();
            if (!self)
                return;
            qCWarning(lcCallMedia).noquote() << "call media:" << text;
            // A media failure during a call ends that link as a failed one.
            if (self->m_links[link].webrtc && self->m_listener.iceState)
                self->m_listener.iceState(link, IceFailed);
        },
        Qt::QueuedConnection);
    return GST_BUS_DROP;
}

} // namespace

std::unique_ptr<media::CallEngine> makeGstCallEngine(const media::CallEngine::Options &options)
{
    return std::make_unique<GstCallEngine>(options);
}
