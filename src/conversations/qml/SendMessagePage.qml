pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The confirmation of a forward, over the chat picker: the targets, a preview of the
// message and an optional extra text. "Send" starts the sending (it goes on under the
// loading mask), closes this dialog and then calls sentCallback (which closes the picker).
Item {
    id: root

    property string pageName
    property var navEntry: null
    property var chatList: []
    property var message: ({})
    property var sentCallback: null
    property string extraText
    property bool cannotSend: false

    readonly property string type: message && message.type !== undefined ? String(message.type) : ""
    readonly property string messageData: message && message.data !== undefined && message.data !== null ? String(message.data) : ""
    readonly property var parsed: {
        if (type !== "image" && type !== "video")
            return ({})
        try {
            const o = JSON.parse(messageData)
            return o && typeof o === "object" ? o : ({})
        } catch (e) {
            return ({})
        }
    }
    readonly property string pictureSource: parsed.thumb_file ? String(parsed.thumb_file)
                                                               : (parsed.file ? String(parsed.file) : "")

    objectName: "sendMessagePage"
    implicitWidth: Units.u(700)
    implicitHeight: card.height

    function send() {
        if (cannotSend) {
            UI.dialog("This message cannot be send")
            return
        }
        Forwarding.send(chatList, message, extraText)
        const after = sentCallback
        if (navEntry)
            navEntry.close(undefined)
        if (typeof after === "function")
            after()
    }

    Rectangle {
        id: card
        width: root.width
        height: body.height
        radius: Units.u(10)
        color: "white"

        Column {
            id: body
            width: parent.width

            Item { width: 1; height: Units.u(30) }
            Text {
                x: Units.u(30)
                text: L.lg("Send to:")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(30)
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Item { width: 1; height: Units.u(20) }
            ListView {
                objectName: "sendTargets"
                x: Units.u(30)
                width: parent.width - Units.u(60)
                height: Units.u(80)
                orientation: ListView.Horizontal
                spacing: Units.u(10)
                clip: true
                model: root.chatList
                delegate: VymAvatar {
                    required property var modelData
                    size: Units.u(80)
                    record: modelData
                }
            }
            Item { width: 1; height: Units.u(20) }
            Rectangle { x: Units.u(30); width: parent.width - Units.u(60); height: 1; color: Theme.divider }
            Item { width: 1; height: Units.u(20) }

            // The preview, by the message's type.
            Item {
                objectName: "sendPreview"
                x: Units.u(30)
                width: parent.width - Units.u(60)
                height: preview.item ? preview.item.height : 0
                ItemSlot {
                    id: preview
                    width: parent.width
                    fill: true
                    component: root.type === "image" || root.type === "video" ? pictureView
                             : root.type === "file" ? fileView : textView
                }
            }
            Item { width: 1; height: Units.u(30) }
            Rectangle {
                x: Units.u(30)
                width: parent.width - Units.u(60)
                height: extra.implicitHeight + Units.u(20)
                radius: Units.u(10)
                color: Theme.pageBackground
                InputField {
                    id: extra
                    objectName: "sendExtraText"
                    x: Units.u(20)
                    width: parent.width - Units.u(40)
                    anchors.verticalCenter: parent.verticalCenter
                    hintText: L.lg("Send another message")
                    onChanged: function (t) { root.extraText = t }
                }
            }
            Item { width: 1; height: Units.u(30) }
            Rectangle { width: parent.width; height: 1; color: "#E5E5E5" }
            Row {
                width: parent.width
                height: Units.u(100)
                Item {
                    width: parent.width / 2
                    height: parent.height
                    Text {
                        anchors.centerIn: parent
                        text: L.lg("Cancel")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(30)
                        color: Theme.text
                    }
                    MouseArea {
                        objectName: "sendCancel"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (root.navEntry) root.navEntry.close(undefined)
                    }
                }
                Rectangle { width: 1; height: parent.height; color: "#E5E5E5" }
                Item {
                    width: parent.width / 2 - 1
                    height: parent.height
                    Text {
                        anchors.centerIn: parent
                        text: L.lg("Send")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(30)
                        color: Theme.primary
                    }
                    MouseArea {
                        objectName: "sendConfirm"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.send()
                    }
                }
            }
        }
    }

    Component {
        id: textView
        Text {
            objectName: "sendPreviewText"
            width: parent ? parent.width : 0
            text: root.messageData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: Units.u(28)
            color: Theme.secondaryText
        }
    }

    Component {
        id: pictureView
        Item {
            width: parent ? parent.width : 0
            height: Units.u(300)
            Rectangle {
                anchors.centerIn: parent
                width: picture.status === Image.Ready ? picture.paintedWidth : Units.u(300)
                height: picture.status === Image.Ready ? picture.paintedHeight : Units.u(300)
                radius: Units.u(10)
                color: root.type === "video" ? "black" : Theme.pageBackground
                Image {
                    id: picture
                    objectName: "sendPreviewPicture"
                    anchors.centerIn: parent
                    width: Units.u(300)
                    height: Units.u(300)
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: ImageSource.url(root.pictureSource)
                    onStatusChanged: if (status === Image.Error) root.cannotSend = true
                }
                Text {
                    visible: picture.status === Image.Error
                    anchors.centerIn: parent
                    text: "\u{1F5BC}"
                    font.pixelSize: Units.u(60)
                    color: Theme.hintText
                }
            }
        }
    }

    Component {
        id: fileView
        Row {
            readonly property var card: Forwarding.fileCard(root.messageData)
            width: parent ? parent.width : 0
            height: Units.u(100)
            spacing: Units.u(20)
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: Units.u(70)
                height: Units.u(70)
                source: ImageSource.url("assets/filetypes/file_" + Global.getFileTypeName(parent.card.name) + ".png")
                sourceSize: Qt.size(width * 2, height * 2)
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Units.u(90)
                Text {
                    objectName: "sendPreviewFile"
                    width: parent.width
                    text: parent.parent.card.name
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: Units.u(28)
                    color: Theme.text
                }
                Text {
                    width: parent.width
                    text: parent.parent.card.size
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(22)
                    color: Theme.secondaryText
                }
            }
        }
    }
}
