pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// An image message: the thumbnail when there is one, else the image, decoded off the UI
// thread at the size drawn. An address loads through the file cache with a ring; an own
// image still sending shows its upload. A tap opens the chat's images (or this one alone).
Item {
    id: root

    property var message: ({})
    property bool single: false
    property var failAction: null
    property real maxWidth: Units.u(400)

    readonly property var content: MessageMedia.content(message)
    readonly property string path: content.thumb_file ? String(content.thumb_file)
                                                      : content.file ? String(content.file) : ""
    readonly property bool web: MessageMedia.isWebAddress(path)
    readonly property bool sending: Number(message.status) === MessageStatus.sending
    property url source: MessageMedia.imageUrl(message, path)
    property bool fetching: false
    property bool broken: false

    objectName: "messageImage"
    implicitWidth: broken ? brokenView.implicitWidth
                 : picture.status === Image.Ready ? picture.implicitWidth : Units.u(300)
    implicitHeight: broken ? brokenView.implicitHeight
                  : picture.status === Image.Ready ? picture.implicitHeight : Units.u(300)
    width: implicitWidth
    height: implicitHeight

    function _fail() {
        if (broken)
            return
        broken = true
        if (typeof failAction === "function")
            failAction()
    }

    // A reused row shows another message: its picture starts afresh, and a fetch still
    // running for the message before lands nowhere.
    readonly property string shownKey: (message.uuid !== undefined ? String(message.uuid) : "") + "\n" + path
    property var _loadedKey: null
    property bool _fetched: false
    function _load() {
        if (shownKey === _loadedKey)
            return
        _loadedKey = shownKey
        broken = false
        fetching = false
        const url = MessageMedia.imageUrl(message, path)
        if (_fetched) {
            _fetched = false
            source = Qt.binding(function () { return MessageMedia.imageUrl(root.message, root.path) })
        }
        if (String(url) !== "")
            return
        if (MessageMedia.isWebAddress(path)) {
            fetching = true
            HttpFileCache.prefetch(path)
        } else {
            _fail()
        }
    }
    // Property changes while the item is being made come before its other parts exist.
    property bool _complete: false
    Component.onCompleted: {
        _complete = true
        _load()
    }
    onShownKeyChanged: if (_complete) _load()
    Connections {
        target: root.fetching ? HttpFileCache : null
        function onCached(address, localUrl) {
            if (address !== root.path)
                return
            root.fetching = false
            if (String(localUrl) === "") {
                root._fail()
            } else {
                root._fetched = true
                root.source = localUrl
            }
        }
    }

    Image {
        id: picture
        objectName: "messagePicture"
        visible: !root.broken
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        source: root.source
        sourceSize.width: root.maxWidth
        sourceSize.height: root.maxWidth
        onStatusChanged: if (status === Image.Error) root._fail()
    }

    // Loading: a turning ring in a light grey box. The rings are made only while shown.
    ItemSlot {
        active: !root.broken && picture.status !== Image.Ready
        anchors.fill: parent
        fill: true
        fillHeight: true
        component: Rectangle {
            radius: 10
            color: "#EEEEEE"
            SendingRing {
                anchors.centerIn: parent
                size: Units.u(50)
                color: Theme.primary
            }
        }
    }

    ItemSlot {
        active: root.sending && !root.web && !root.broken
        anchors.centerIn: parent
        component: UploadRing {
            progress: MessageMedia.uploadProgress(root.content)
        }
    }

    Column {
        id: brokenView
        visible: root.broken
        spacing: 20
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Global.assetUrl("assets/images/image_broken.png")
            sourceSize.width: 100
            sourceSize.height: 100
            width: 100
            height: 100
        }
        Text {
            objectName: "brokenText"
            text: L.lg("The file has expired or has been cleaned up")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(24)
            color: "#999999"
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !root.broken
        cursorShape: Qt.PointingHandCursor
        onClicked: MessageMedia.showGallery(root.message, root.single)
    }
}
