// GStreamer's headers come before Qt's: GLib names a member "signals".
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>

#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QSize>
#include <QString>

#include <mutex>

// The first frame through GStreamer, on the calling (worker) thread.
bool writeVideoStill(const QString &video, const QString &png, QSize fit)
{
    // Workers may call this at the same time: one of them runs gst_init, and the others wait here
    // until it has finished.
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        "filesrc name=src ! decodebin ! videoconvert ! video/x-raw,format=RGBA ! appsink name=sink sync=false", &error);
    // GStreamer can report a recoverable error and still return a pipeline, so the error is just
    // freed and the pointer below decides.
    if (error)
        g_clear_error(&error);
    if (!pipeline)
        return false;
    // The path goes in as a property, never into the pipeline text.
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // The encoded path is a temporary that lives to the end of this statement, long enough because
    // the element keeps its own copy.
    g_object_set(src, "location", QFile::encodeName(video).constData(), nullptr);
    gst_object_unref(src);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    bool ok = false;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        GstBus *bus = gst_element_get_bus(pipeline);
        // Going to PAUSED finishes in the background. ASYNC_DONE tells that the sink holds a first
        // frame; a null message means 15 seconds passed without an answer.
        GstMessage *msg = gst_bus_timed_pop_filtered(bus, 15 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        const bool prerolled = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE;
        if (msg)
            gst_message_unref(msg);
        gst_object_unref(bus);
        GstSample *sample = prerolled ? gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), GST_SECOND) : nullptr;
        if (sample) {
            GstVideoInfo info;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer
                && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // The image reads the mapped bytes in place, with the row stride taken from the
                // caps because rows can be padded.
                const QImage frame(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                   GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGBA8888);
                // A 1920x1080 frame with a fit of 320x320 becomes 320x180; a frame smaller than
                // the fit is enlarged.
                const QImage still = frame.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                gst_buffer_unmap(buffer, &map);
                QSaveFile out(png);
                // QSaveFile writes to a temporary file and replaces the target in commit, so a
                // failed step leaves an earlier picture as it was.
                ok = !still.isNull() && out.open(QIODevice::WriteOnly) && still.save(&out, "PNG") && out.commit();
            }
            gst_sample_unref(sample);
        }
    }
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return ok;
}
