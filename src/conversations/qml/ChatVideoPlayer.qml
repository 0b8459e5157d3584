import QtQuick
import QtMultimedia
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// One video, full screen, with its control bar: play and pause, the played time, a slider
// and the length. An address plays from its copy in the file cache. The controls hide 3
// seconds after playback starts; a click on the picture shows or hides them.
Rectangle {
    id: root

    property string file: ""
    property string pageName
    property var navEntry: null
    // Over the whole window, not in the desktop's popup box.
    readonly property bool coversWindow: true

    property real progress: 0
    property bool dragging: false
    property bool controlsShown: true
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property bool buffering: player.mediaStatus === MediaPlayer.LoadingMedia
                                      || player.mediaStatus === MediaPlayer.BufferingMedia
                                      || player.mediaStatus === MediaPlayer.StalledMedia
                                      || String(player.source) === ""
    readonly property string positionText: timeFormat(Math.floor(player.position / 1000))
    readonly property string lengthText: timeFormat(Math.floor(player.duration / 1000))

    objectName: "videoPlayer"
    color: "black"
    focus: true

    function timeFormat(s) {
        const m = Math.floor(s / 60), r = s % 60
        return (m < 10 ? "0" + m : String(m)) + ":" + (r < 10 ? "0" + r : String(r))
    }
    function close() {
        hideTimer.stop()
        player.stop()
        if (navEntry)
            navEntry.close(undefined)
    }
    function play() {
        if (progress >= 100 || player.mediaStatus === MediaPlayer.EndOfMedia)
            player.setPosition(0)
        player.play()
    }
    function pause() { player.pause() }
    function playTo(value) {
        progress = value
        player.pause()
        player.setPosition(value / 100 * player.duration)
        player.play()
    }
    function closeControl() { hideTimer.restart() }

    Keys.onSpacePressed: playing ? pause() : play()

    Component.onCompleted: {
        MessageMedia.videoSource(file).then(function (url) {
            if (String(url) === "")
                return
            player.source = url
            player.play()
        })
    }
    Component.onDestruction: player.stop()

    // Before the first Multimedia item: GStreamer is prepared first.
    MediaSetup {}

    MediaPlayer {
        id: player
        objectName: "videoMedia"
        videoOutput: output
        audioOutput: AudioOutput {}
        onPlaybackStateChanged: {
            if (playbackState === MediaPlayer.PlayingState)
                root.closeControl()
            else
                root.controlsShown = true
        }
        onPositionChanged: {
            if (!root.dragging && player.duration > 0)
                root.progress = Math.max(0, Math.min(100, player.position / player.duration * 100))
        }
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.EndOfMedia) root.progress = 100
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    LoadingDots {
        anchors.centerIn: parent
        visible: root.buffering
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            hideTimer.stop()
            root.controlsShown = !root.controlsShown
        }
    }

    Timer {
        id: hideTimer
        interval: 3000
        onTriggered: if (root.playing && !root.dragging) root.controlsShown = false
    }

    Column {
        id: controls
        objectName: "videoControls"
        visible: root.controlsShown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.u(50)
        spacing: Units.u(50)

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: bar.implicitWidth + Units.u(40)
            height: bar.implicitHeight + Units.u(20)
            radius: Units.u(10)
            color: Qt.rgba(0, 0, 0, 100 / 255)
            MouseArea { anchors.fill: parent }

            Row {
                id: bar
                anchors.centerIn: parent
                spacing: Units.u(20)

                Item {
                    objectName: "videoPlayPause"
                    width: Units.u(50) * 1.4
                    height: width
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool showsPlay: !root.playing || root.buffering
                    Canvas {
                        anchors.fill: parent
                        readonly property bool play: parent.showsPlay
                        onPlayChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.fillStyle = "white"
                            const w = width, h = height
                            if (play) {
                                ctx.beginPath()
                                ctx.moveTo(w * 0.25, h * 0.15)
                                ctx.lineTo(w * 0.85, h * 0.5)
                                ctx.lineTo(w * 0.25, h * 0.85)
                                ctx.closePath()
                                ctx.fill()
                            } else {
                                ctx.fillRect(w * 0.22, h * 0.15, w * 0.18, h * 0.7)
                                ctx.fillRect(w * 0.6, h * 0.15, w * 0.18, h * 0.7)
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: parent.showsPlay ? root.play() : root.pause()
                    }
                }
                Text {
                    objectName: "videoPosition"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.positionText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Units.u(24)
                }
                Item {
                    id: slider
                    objectName: "videoSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.u(450)
                    height: Units.u(40)
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 3
                        color: Qt.rgba(0.5, 0.5, 0.5, 100 / 255)
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width * root.progress / 100
                        height: 3
                        color: Qt.rgba(1, 1, 1, 200 / 255)
                    }
                    Rectangle {
                        x: parent.width * root.progress / 100 - width / 2
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.u(24)
                        height: width
                        radius: width / 2
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        preventStealing: true
                        function valueAt(x) { return Math.round(Math.max(0, Math.min(1, x / width)) * 200) / 2 }
                        onPressed: function (mouse) { root.dragging = true; root.progress = valueAt(mouse.x) }
                        onPositionChanged: function (mouse) { if (pressed) root.progress = valueAt(mouse.x) }
                        onReleased: function (mouse) {
                            root.dragging = false
                            hideTimer.stop()
                            root.playTo(valueAt(mouse.x))
                        }
                        onCanceled: root.dragging = false
                    }
                }
                Text {
                    objectName: "videoLength"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.lengthText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Units.u(24)
                }
            }
        }

        Rectangle {
            objectName: "videoClose"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.u(50) * 1.6
            height: width
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 100 / 255)
            Text {
                anchors.centerIn: parent
                text: "\u2715"
                color: "white"
                font.pixelSize: Units.u(40)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.close()
            }
        }
    }
}
