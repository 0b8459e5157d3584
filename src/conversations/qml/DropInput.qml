import QtQuick
import Kavrel.Core
import Kavrel.Messaging
import Kavrel.Conversations

// The composer as a drop target for files: "Release to send" over it while files are
// dragged over, and the dropped paths go to the checks and the "Send(n)" confirmation.
DropArea {
    id: root

    default property alias content: holder.data
    property var chat: ({})
    property MessageSenderController composer: null
    property bool filesOver: false

    objectName: "dropInput"
    keys: ["text/uri-list"]

    onEntered: function (drag) { filesOver = drag.hasUrls }
    onExited: filesOver = false
    onDropped: function (drop) {
        filesOver = false
        if (!drop.hasUrls)
            return
        drop.acceptProposedAction()
        ComposerTools.dropFiles(drop.urls, root.chat, root.composer)
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        visible: root.filesOver
        color: Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 100 / 255)
        z: 10
        Text {
            anchors.centerIn: parent
            text: L.lg("Release to send")
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: "white"
        }
    }
}
