// The floor of the call benchmark: one side's media work without the app and without a
// network. The test sources are encoded (VP8, Opus) and decoded again at once, and the
// pictures are drawn into the same window through the same sink as in a call: the
// decoded one big, the capture small. With --voice only the sound; with --sink
// appsink|qml6glsink only a test picture into one view, to compare the two sinks.
// Driven by bench_calls over stdin (bench/Control.h).
#include "../CallWindow.h"
#include "../Control.h"
#include "media/SampleToVideoFrame.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRunnable>
#include <QVideoSink>

#include <atomic>
#include <cstdio>

namespace {

// Encoder settings as the call engine's.
const char kAudio[] =
    "audiotestsrc is-live=true wave=sine freq=440 volume=0.2 samplesperbuffer=960 ! audioconvert ! audioresample"
    " ! audio/x-raw,rate=48000,channels=1 ! volume ! queue ! opusenc audio-type=voice frame-size=20 bitrate=32000"
    " ! opusdec ! audioconvert ! audioresample ! volume ! audio/x-raw,format=S16LE ! fakesink sync=true";
const char kVideo[] =
    " videotestsrc is-live=true pattern=smpte ! videoconvert ! videoscale ! videorate"
    " ! video/x-raw,format=I420,width=640,height=480,framerate=30/1,pixel-aspect-ratio=1/1 ! valve ! tee name=vt"
    " allow-not-linked=true"
    " vt. ! queue leaky=downstream max-size-buffers=1 max-size-bytes=0 max-size-time=0"
    " ! appsink name=own caps=video/x-raw,format=I420 sync=false max-buffers=1 drop=true enable-last-sample=false"
    " vt. ! queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0"
    " ! vp8enc deadline=1 cpu-used=8 threads=2 target-bitrate=1000000 keyframe-max-dist=60 error-resilient=1"
    " lag-in-frames=0 ! vp8dec ! videoconvert"
    " ! appsink name=peer caps=video/x-raw,format=I420 sync=true max-buffers=1 drop=true enable-last-sample=false";
const char kPictureOnly[] = "videotestsrc is-live=true pattern=smpte"
                            " ! video/x-raw,format=I420,width=640,height=480,framerate=30/1";

// An appsink feeding a QVideoSink on the UI thread, one frame in flight, as the engine does.
struct SinkFeed
{
    QPointer<QVideoSink> sink;
    QObject *ui = nullptr;
    std::atomic<bool> pending{false};
    std::atomic<quint64> frames{0};

    static GstFlowReturn onSample(GstAppSink *appsink, gpointer data)
    {
        auto *self = static_cast<SinkFeed *>(data);
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_OK;
        ++self->frames;
        if (self->pending.exchange(true)) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        const QVideoFrame frame = media::sampleToVideoFrame(sample);
        gst_sample_unref(sample);
        QMetaObject::invokeMethod(
            self->ui,
            [self, frame] {
                self->pending = false;
                if (self->sink && frame.isValid())
                    self->sink->setVideoFrame(frame);
            },
            Qt::QueuedConnection);
        return GST_FLOW_OK;
    }

    void attach(GstElement *pipeline, const char *name)
    {
        GstElement *appsink = gst_bin_get_by_name(GST_BIN(pipeline), name);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &SinkFeed::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
        gst_object_unref(appsink);
    }
};

GstPadProbeReturn countBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    ++*static_cast<std::atomic<quint64> *>(data);
    return GST_PAD_PROBE_OK;
}

QVideoSink *videoSinkOf(QObject *root, const char *name)
{
    QObject *output = root->findChild<QObject *>(QString::fromLatin1(name));
    return output ? output->property("videoSink").value<QVideoSink *>() : nullptr;
}

class StartPipeline : public QRunnable
{
public:
    explicit StartPipeline(GstElement *pipeline) : m_pipeline(pipeline) {}
    void run() override { gst_element_set_state(m_pipeline, GST_STATE_PLAYING); }

private:
    GstElement *m_pipeline;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const QStringList args = app.arguments();
    const bool voice = args.contains(QStringLiteral("--voice"));
    const int sinkAt = int(args.indexOf(QStringLiteral("--sink")));
    const QString sinkOnly = sinkAt > 0 && sinkAt + 1 < args.size() ? args[sinkAt + 1] : QString();
    const bool gl = sinkOnly == QLatin1String("qml6glsink");

    QByteArray description;
    if (voice)
        description = kAudio;
    else if (sinkOnly.isEmpty())
        description = QByteArray(kAudio) + kVideo;
    else if (gl)
        description = QByteArray(kPictureOnly) + " ! glupload ! glcolorconvert ! qml6glsink name=peer sync=true";
    else
        description = QByteArray(kPictureOnly)
                      + " ! appsink name=peer caps=video/x-raw,format=I420 sync=true max-buffers=1 drop=true"
                        " enable-last-sample=false";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline || error) {
        std::fprintf(stderr, "call_floor: %s\n", error ? error->message : "no pipeline");
        return 1;
    }

    // Frames that reached the big view's sink; the window's swapped frames.
    std::atomic<quint64> peerFrames{0};
    quint64 swaps = 0;
    SinkFeed peer, own;
    peer.ui = own.ui = &app;
    QQmlApplicationEngine engine;
    bool startInRenderJob = false;
    if (!voice) {
        // qml6glsink registers its item type when it is made, before the window loads.
        engine.loadData(gl ? bench::kGlWindowQml : sinkOnly.isEmpty() ? bench::kCallWindowQml : bench::kOneViewQml);
        if (engine.rootObjects().isEmpty())
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&swaps] { ++swaps; });
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "peer");
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &countBuffer, &peerFrames, nullptr);
        gst_object_unref(pad);
        if (gl) {
            QQuickItem *item = window->findChild<QQuickItem *>(QStringLiteral("peer"));
            g_object_set(sink, "widget", item, nullptr);
            // The sink needs the window's GL context, which exists once the scene renders.
            window->scheduleRenderJob(new StartPipeline(pipeline), QQuickWindow::BeforeSynchronizingStage);
            startInRenderJob = true;
        } else {
            peer.sink = videoSinkOf(window, "peer");
            peer.attach(pipeline, "peer");
            if (sinkOnly.isEmpty()) {
                own.sink = videoSinkOf(window, "own");
                own.attach(pipeline, "own");
            }
        }
        gst_object_unref(sink);
    }
    if (!startInRenderJob && gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "call_floor: the pipeline does not start\n");
        return 1;
    }
    bench::readCommands(&app, [&](const QString &line) {
        if (line == QLatin1String("cpu"))
            bench::reply(QStringLiteral("cpu %1 %2 %3")
                             .arg(bench::processCpuSeconds(), 0, 'f', 6)
                             .arg(peerFrames.load())
                             .arg(swaps));
    });
    bench::reply(QStringLiteral("up"));
    const int rc = app.exec();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return rc;
}
