import QtQuick
import QtMultimedia
import Kavrel.Core
import Kavrel.Calls

// One picture of a call, drawn by the media engine into this view's sink: the peer's, or
// the user's own, mirrored while the front camera is in use as a mirror would show it.
// Empty until its stream is ready. Made once per window for the first call (see
// CallVideoViews) and moved into the call views, so the multimedia module loads with the
// first call, not at start-up.
Item {
    id: root

    property bool peer: false
    readonly property bool ready: peer ? VymCall.remoteStreamReady : VymCall.localStreamReady
    readonly property bool mirrored: !peer && VymCall.frontCamera
    readonly property alias sink: output.videoSink

    objectName: peer ? "peerVideo" : "localVideo"
    anchors.fill: parent
    clip: true

    // Before the first Multimedia item: GStreamer is prepared first.
    MediaSetup {}

    VideoOutput {
        id: output
        anchors.fill: parent
        visible: root.ready
        fillMode: VideoOutput.PreserveAspectCrop
        transform: Scale {
            origin.x: output.width / 2
            xScale: root.mirrored ? -1 : 1
        }
    }
}
