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
                    record: ({ avatar: modelData.avatar, title: modelData.title })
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
                    component: root.type === "image" ? imageView
                             : root.type === "video" ? videoView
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

    // The message views themselves, at most 300 by 300 units, centred; a picture that
    // does not load makes the message unsendable.
    Component {
        id: imageView
        Item {
            width: parent ? parent.width : 0
            height: image.height
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(image.width, parent.width)
                height: image.height
                radius: Units.u(10)
                color: Theme.pageBackground
                // The view keeps its picture within maxWidth by maxWidth.
                MessageImage {
                    id: image
                    anchors.centerIn: parent
                    message: root.message
                    single: true
                    maxWidth: Units.u(300)
                    failAction: function () { root.cannotSend = true }
                }
            }
        }
    }

    Component {
        id: videoView
        Item {
            id: videoBox
            readonly property real fit: Math.min(1, Units.u(300) / Math.max(1, video.width),
                                                  Units.u(300) / Math.max(1, video.height))
            width: parent ? parent.width : 0
            height: video.height * videoBox.fit
            Rectangle {
                anchors.centerIn: parent
                width: video.width * videoBox.fit
                height: video.height * videoBox.fit
                radius: Units.u(10)
                color: "black"
                MessageVideo {
                    id: video
                    anchors.centerIn: parent
                    scale: videoBox.fit
                    message: root.message
                    failAction: function () { root.cannotSend = true }
                }
            }
        }
    }

    Component {
        id: fileView
        Item {
            width: parent ? parent.width : 0
            height: file.height
            MessageFileView {
                id: file
                anchors.horizontalCenter: parent.horizontalCenter
                message: root.message
                tappable: false
            }
        }
    }
}
