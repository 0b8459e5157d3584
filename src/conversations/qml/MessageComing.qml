import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The banner of a received message: the chat's avatar and name and a one-line summary;
// a tap dismisses it and opens the chat.
Item {
    id: root

    // The conversation (its names and picture as the message changed them) and the message.
    required property var chat
    required property var message

    readonly property string titleText: chat.name || chat.title
    readonly property string summary: ImMessageAction.chatContent(message.type, message.data)

    objectName: "messageComing"
    implicitWidth: Units.u(690)
    implicitHeight: card.height + 20

    Rectangle {
        id: shadow
        anchors.fill: card
        anchors.margins: -2
        radius: card.radius + 2
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        id: card
        // The banner layer may stretch the content: the card keeps its width, centred.
        width: Math.min(root.width, Units.u(690))
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        height: Math.max(40, column.implicitHeight) + 30
        radius: Units.u(20)
        color: Qt.rgba(1, 1, 1, 250 / 255)

        VymAvatar {
            id: avatar
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            size: 40
            record: root.chat
        }
        Column {
            id: column
            anchors.left: avatar.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Text {
                objectName: "bannerTitle"
                width: parent.width
                text: root.titleText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.titleMedium.size)
                color: Theme.titleMedium.color
            }
            Text {
                objectName: "bannerSummary"
                width: parent.width
                text: root.summary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.bodyMedium.size)
                color: Theme.bodyMedium.color
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                InAppNotification.dismiss()
                AppRouter.toChat({
                    uuid: root.chat.uuid, user_id: root.chat.user_id, group_id: root.chat.group_id,
                    avatar: root.chat.avatar, title: root.chat.title
                })
            }
        }
    }
}
