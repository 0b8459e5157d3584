pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// A file message: the type icon, the name and the size (or the download state). A tap
// downloads a file that is not on disk, then opens it; an own file still sending shows
// its upload bar.
Item {
    id: root

    property var message: ({})
    // Without a tap action (the forwarding preview) the card only shows.
    property bool tappable: true

    readonly property var content: MessageMedia.content(message)
    readonly property string uuid: message.uuid !== undefined ? String(message.uuid) : ""
    readonly property string file: content.file ? String(content.file) : ""
    readonly property string name: FileMessage.displayName(content)
    // Only a download running in this process counts.
    readonly property bool downloading: content.downloading === true && FileMessage.isDownloading(uuid)
    readonly property real received: Number(content.received || 0)
    readonly property real total: Number(content.total || 0)
    readonly property bool sending: Number(message.status) === MessageStatus.sending

    objectName: "messageFile"
    implicitWidth: Units.u(500)
    implicitHeight: card.height
    width: implicitWidth
    height: implicitHeight

    Row {
        id: card
        objectName: "fileCard"
        width: parent.width
        topPadding: 10
        bottomPadding: 10
        spacing: 10

        Item {
            width: 35
            height: 35
            anchors.verticalCenter: parent.verticalCenter
            Image {
                objectName: "fileIcon"
                anchors.fill: parent
                source: Global.assetUrl("assets/filetypes/file_" + Global.getFileTypeName(root.file !== "" ? root.file : root.name) + ".png")
                sourceSize.width: 35
                sourceSize.height: 35
            }
            ItemSlot {
                active: root.downloading
                anchors.centerIn: parent
                component: Canvas {
                    objectName: "downloadRing"
                    width: 20
                    height: 20
                    readonly property real value: root.total > 0 ? root.received / root.total : 0
                    onValueChanged: requestPaint()
                    onVisibleChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 2
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, 200 / 255)
                        ctx.beginPath()
                        ctx.arc(10, 10, 9, 0, Math.PI * 2)
                        ctx.stroke()
                        ctx.strokeStyle = Theme.primary
                        ctx.beginPath()
                        ctx.arc(10, 10, 9, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * value)
                        ctx.stroke()
                    }
                }
            }
        }

        Column {
            width: card.width - 45
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "fileName"
                width: parent.width
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: Units.u(30)
                color: "#222222"
            }
            Text {
                objectName: "fileState"
                width: parent.width
                visible: text !== ""
                text: root.downloading ? L.lg("The file is downloading...")
                                       : root.content.size ? String(root.content.size) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Units.u(24)
                color: "#999999"
            }
        }
    }

    Rectangle {
        objectName: "uploadBar"
        visible: root.sending && !(root.message.send_user_id && String(root.message.send_user_id) !== "")
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Units.u(8)
        radius: Units.u(8)
        color: Qt.rgba(1, 1, 1, 150 / 255)
        Rectangle {
            width: parent.width * MessageMedia.uploadProgress(root.content)
            height: parent.height
            radius: parent.radius
            color: Theme.primary
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.tappable
        cursorShape: Qt.PointingHandCursor
        onClicked: FileMessage.tap(root.message)
    }
}
