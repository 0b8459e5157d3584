// The window both sides of the call benchmark draw into: the call's side (bench_calls)
// and the floor without the app (call_floor). The peer's picture fills it, the user's
// own sits small and mirrored in a corner, as on the call page.
#pragma once

namespace bench {

inline constexpr char kCallWindowQml[] = R"(
import QtQuick
import QtMultimedia
Window {
    width: 640; height: 480; visible: true; color: "black"
    VideoOutput {
        objectName: "peer"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    VideoOutput {
        objectName: "own"
        width: 160; height: 120
        anchors.right: parent.right; anchors.top: parent.top
        fillMode: VideoOutput.PreserveAspectCrop
        transform: Scale { origin.x: 80; xScale: -1 }
    }
}
)";

// One picture drawn by qml6glsink, for the comparison of the two sinks.
inline constexpr char kGlWindowQml[] = R"(
import QtQuick
import org.freedesktop.gstreamer.Qt6GLVideoItem
Window {
    width: 640; height: 480; visible: true; color: "black"
    GstGLQt6VideoItem { objectName: "peer"; anchors.fill: parent }
}
)";

inline constexpr char kOneViewQml[] = R"(
import QtQuick
import QtMultimedia
Window {
    width: 640; height: 480; visible: true; color: "black"
    VideoOutput { objectName: "peer"; anchors.fill: parent; fillMode: VideoOutput.PreserveAspectCrop }
}
)";

} // namespace bench
