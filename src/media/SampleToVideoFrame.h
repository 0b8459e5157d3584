// An I420 sample of an appsink as a QVideoFrame a QVideoSink takes: the call views'
// sink, shared with the benchmark's floor so that both draw through the same code.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstring>

namespace media {

inline QVideoFrame sampleToVideoFrame(GstSample *sample)
{
    GstVideoInfo info;
    GstVideoFrame in;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || !gst_video_frame_map(&in, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return {};
    const int w = GST_VIDEO_INFO_WIDTH(&info);
    const int h = GST_VIDEO_INFO_HEIGHT(&info);
    QVideoFrame frame(QVideoFrameFormat(QSize(w, h), QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? h : (h + 1) / 2;
            const int bytes = p == 0 ? w : (w + 1) / 2;
            const auto *src = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&in, p));
            const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, p);
            uchar *dst = frame.bits(p);
            const int dstStride = frame.bytesPerLine(p);
            if (srcStride == dstStride) {
                std::memcpy(dst, src, size_t(srcStride) * size_t(rows));
                continue;
            }
            for (int r = 0; r < rows; ++r)
                std::memcpy(dst + r * dstStride, src + r * srcStride, size_t(std::min(bytes, dstStride)));
        }
        frame.unmap();
    } else {
        frame = QVideoFrame();
    }
    gst_video_frame_unmap(&in);
    return frame;
}

} // namespace media
