#pragma once

// Small videos made at test time with GStreamer's test sources (the test links
// gstreamer-1.0).
#include <gst/gst.h>

#include <QDebug>
#include <QSize>
#include <QString>

namespace testvideo {

// Runs a pipeline to its end; false when it fails or takes longer than 20 s.
inline bool runPipeline(const QString &description)
{
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        qWarning() << "pipeline:" << error->message;
        g_clear_error(&error);
    }
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Ten frames of one colour (0xRRGGBB) at that size, encoded and muxed as given; the
// path, or empty when it could not be made.
inline QString make(const QString &path, QSize size, quint32 rgb, const QString &encodeAndMux)
{
    const QString description =
        QStringLiteral(
            "videotestsrc num-buffers=10 pattern=solid-color foreground-color=%1 ! "
            "video/x-raw,width=%2,height=%3,framerate=10/1 ! videoconvert ! %4 ! filesink location=\"%5\"")
            .arg(0xFF000000u | rgb)
            .arg(size.width())
            .arg(size.height())
            .arg(encodeAndMux, path);
    return runPipeline(description) ? path : QString();
}

} // namespace testvideo
