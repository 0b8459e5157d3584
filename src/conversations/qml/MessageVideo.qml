pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// A video message: its thumbnail (made once and kept in the message), the play mark, the
// duration and, while an own video sends, its upload. A tap plays it full screen.
Item {
    id: root

    property var message: ({})
    property var failAction: null
    property var tapAction: null

    readonly property var content: MessageMedia.content(message)
    readonly property string uuid: message.uuid !== undefined ? String(message.uuid) : ""
    readonly property string thumbPath: content.thumb_file ? String(content.thumb_file) : ""
    readonly property bool sending: Number(message.status) === MessageStatus.sending
    readonly property string duration: MessageMedia.formatDuration(content.time)
    property url thumbSource: thumbPath !== "" ? MessageMedia.imageUrl(message, thumbPath) : ""
    property bool failed: false
    property bool _asked: false

    objectName: "messageVideo"
    // The still fits a square box; a 200 by 360 stand-in until it is there.
    readonly property real box: Units.u(400)
    readonly property real aspect: still.status === Image.Ready && still.implicitWidth > 0
                                   ? still.implicitHeight / still.implicitWidth : 0
    implicitWidth: aspect > 0 ? (aspect <= 1 ? box : box / aspect) : Units.u(200)
    implicitHeight: aspect > 0 ? (aspect <= 1 ? box * aspect : box) : Units.u(360)
    width: implicitWidth
    height: implicitHeight

    function _make(remake) {
        if (_asked && !remake)
            return
        _asked = true
        MessageMedia.requestThumbnail(message, remake)
    }
    // Once for each message shown (a reused row starts afresh for its new message).
    property var _loadedUuid: null
    property bool _madeHere: false
    function _load() {
        if (uuid === _loadedUuid)
            return
        _loadedUuid = uuid
        failed = false
        _asked = false
        if (_madeHere) {
            _madeHere = false
            thumbSource = Qt.binding(function () {
                return root.thumbPath !== "" ? MessageMedia.imageUrl(root.message, root.thumbPath) : ""
            })
        }
        const url = thumbPath !== "" ? MessageMedia.imageUrl(message, thumbPath) : ""
        if (String(url) === "")
            _make(thumbPath !== "")
    }
    // Property changes while the item is being made come before its other parts exist.
    property bool _complete: false
    Component.onCompleted: {
        _complete = true
        _load()
    }
    onUuidChanged: if (_complete) _load()

    Connections {
        target: MessageMedia
        function onThumbnailReady(uuid, path) {
            if (uuid !== root.uuid)
                return
            root._madeHere = true
            root.thumbSource = MessageMedia.imageUrl(root.message, path)
        }
        function onThumbnailFailed(uuid) {
            if (uuid !== root.uuid)
                return
            root.failed = true
            if (typeof root.failAction === "function")
                root.failAction()
        }
    }

    // Black until the still is there; the box then takes the still's shape and the still
    // covers it, and black beneath it would only be drawn again at every frame for nothing.
    Rectangle {
        objectName: "videoBackdrop"
        anchors.fill: parent
        visible: still.status !== Image.Ready || still.paintedWidth < root.width - 0.5
                 || still.paintedHeight < root.height - 0.5
        color: "black"
    }

    Image {
        id: still
        objectName: "videoStill"
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        source: root.thumbSource
        sourceSize.width: Units.u(400)
        sourceSize.height: Units.u(400)
        // A stored picture that does not read is made again (once per message).
        onStatusChanged: if (status === Image.Error) root._make(true)
    }

    ItemSlot {
        active: String(root.thumbSource) === "" && !root.failed
        anchors.centerIn: parent
        component: SendingRing {
            size: Units.u(50)
            color: Theme.primary
        }
    }

    Image {
        objectName: "playMark"
        visible: !root.sending
        anchors.centerIn: parent
        source: Global.assetUrl("assets/images/play_circle.png")
        sourceSize.width: Units.u(80)
        sourceSize.height: Units.u(80)
    }

    ItemSlot {
        active: root.sending
        anchors.centerIn: parent
        component: UploadRing {
            progress: MessageMedia.uploadProgress(root.content)
        }
    }

    Text {
        objectName: "videoDuration"
        visible: root.duration !== ""
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 5
        text: root.duration
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Units.u(24)
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (typeof root.tapAction === "function")
                root.tapAction()
            MessageMedia.playVideo(root.message)
        }
    }
}
