pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Messaging
import Kavrel.Conversations

// A voice message: the play button, the progress slider (over the note's waveform when
// one is stored) and the length. One player serves every note; while the note's file is
// neither on disk nor downloaded the row blinks and does nothing.
Item {
    id: root

    property var message: ({})
    property bool isRight: false

    readonly property var content: MessageMedia.content(message)
    readonly property string uuid: message.uuid !== undefined ? String(message.uuid) : ""
    readonly property real seconds: Number(content.time || 0)
    readonly property var waveform: {
        const values = content.waveform_data
        const out = []
        if (values && values.length !== undefined)
            for (let i = 0; i < values.length; ++i)
                out.push(Number(values[i]) || 0)
        return out
    }
    readonly property real peak: {
        let max = 0
        for (let i = 0; i < waveform.length; ++i)
            max = Math.max(max, Math.abs(waveform[i]))
        return max
    }
    readonly property bool received: message.send_user_id !== undefined && message.send_user_id !== null && String(message.send_user_id) !== ""
    property string localFile: ""
    readonly property bool ready: localFile !== ""
    property bool playing: false
    property real progress: 0
    property real duration: 0

    objectName: "voicePlayer"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    width: implicitWidth
    height: implicitHeight

    // Once for each note shown (a reused row starts afresh for its new note).
    property var _loadedUuid: null
    function _load() {
        if (uuid === _loadedUuid)
            return
        _loadedUuid = uuid
        localFile = ""
        progress = 0
        const current = VoiceController.isPlayingMessage(uuid)
        duration = current ? VoiceController.getDuration() : 0
        playing = current && VoiceController.playing
        VoiceController.prepare(message)
    }
    // Property changes while the item is being made come before its other parts exist.
    property bool _complete: false
    Component.onCompleted: {
        _complete = true
        _load()
    }
    onUuidChanged: if (_complete) _load()

    function startPlay() {
        if (!ready)
            return
        if (VoiceController.isPlayingMessage(uuid) && !VoiceController.playing && progress > 0)
            VoiceController.resume()
        else
            VoiceController.play(uuid, localFile)
        if (received)
            ImMessageAction.sendReadMsg(message)
        playing = true
    }
    function stopPlay() {
        if (!ready)
            return
        VoiceController.pause()
        playing = false
    }
    function seekTo(value) {
        if (!ready)
            return
        progress = value
        if (!VoiceController.isPlayingMessage(uuid))
            startPlay()
        VoiceController.seekSeconds(Math.round(value * Math.floor(duration / 1000) / 100))
        playing = true
    }

    Connections {
        target: VoiceController
        function onReady(uuid, file) {
            if (uuid === root.uuid)
                root.localFile = file
        }
        function onPlayerStateChanged(uuid, state) {
            if (uuid !== root.uuid)
                return
            if (state === "playing") {
                root.duration = VoiceController.getDuration()
                root.playing = true
            } else {
                root.playing = false
                root.progress = 0
            }
        }
        function onPositionChanged(uuid, ms) {
            if (uuid !== root.uuid || track.dragging)
                return
            // The player may learn the length only after it started.
            if (root.duration <= 0)
                root.duration = VoiceController.getDuration()
            if (root.duration <= 0)
                return
            root.progress = Math.max(0, Math.min(100, ms / root.duration * 100))
        }
    }

    Row {
        id: row
        spacing: 10
        opacity: root.ready ? 1 : blink.value
        layoutDirection: root.isRight ? Qt.RightToLeft : Qt.LeftToRight

        Rectangle {
            id: button
            objectName: "voiceButton"
            anchors.verticalCenter: parent.verticalCenter
            width: Units.u(40) * 2
            height: width
            radius: width / 2
            color: "#E6E6E6"
            // The play and pause marks as glyphs (cheap in a long list).
            Text {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: root.playing ? 0 : 1
                text: root.playing ? "\u275A\u275A" : "\u25B6"
                textFormat: Text.PlainText
                font.pixelSize: root.playing ? 12 : 16
                color: "#555555"
            }
        }

        Item {
            id: track
            objectName: "voiceWave"
            property bool dragging: false
            anchors.verticalCenter: parent.verticalCenter
            width: Units.u(300)
            height: Units.u(60)

            Row {
                objectName: "waveform"
                visible: root.waveform.length > 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Repeater {
                    model: root.waveform.length > 0 ? Math.min(40, root.waveform.length) : 0
                    Rectangle {
                        required property int index
                        readonly property real peak: root.peak
                        readonly property real value: Math.abs(root.waveform[Math.floor(index * root.waveform.length / Math.min(40, root.waveform.length))])
                        anchors.verticalCenter: parent.verticalCenter
                        width: (track.width - 39) / 40
                        height: Math.max(2, track.height * 0.8 * (peak > 0 ? value / peak : 0))
                        color: index / 40 * 100 < root.progress ? Theme.primary : "#D8D8D8"
                        opacity: 0.6
                    }
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 2
                color: "#D8D8D8"
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width * root.progress / 100
                height: 2
                color: Theme.primary
            }
            Rectangle {
                objectName: "voiceThumb"
                x: parent.width * root.progress / 100 - width / 2
                anchors.verticalCenter: parent.verticalCenter
                width: Units.u(20)
                height: width
                radius: width / 2
                color: Theme.primary
            }
            MouseArea {
                anchors.fill: parent
                enabled: root.ready
                preventStealing: true
                function valueAt(x) { return Math.round(Math.max(0, Math.min(1, x / width)) * 200) / 2 }
                onPressed: function (mouse) { track.dragging = true; root.progress = valueAt(mouse.x) }
                onPositionChanged: function (mouse) { if (pressed) root.progress = valueAt(mouse.x) }
                onReleased: function (mouse) { track.dragging = false; root.seekTo(valueAt(mouse.x)) }
                onCanceled: track.dragging = false
            }
        }

        Text {
            objectName: "voiceLength"
            anchors.verticalCenter: parent.verticalCenter
            text: VoiceController.formatLength(root.seconds)
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: "#555555"
        }
    }

    // A tap anywhere else on the row plays or pauses.
    MouseArea {
        z: -1
        anchors.fill: parent
        enabled: root.ready
        onClicked: root.playing ? root.stopPlay() : root.startPlay()
    }

    QtObject {
        id: blink
        property real value: 1
    }
    SequentialAnimation {
        running: !root.ready && root.visible
        loops: Animation.Infinite
        NumberAnimation { target: blink; property: "value"; from: 1; to: 0.2; duration: 1000 }
        NumberAnimation { target: blink; property: "value"; from: 0.2; to: 1; duration: 1000 }
    }
}
