import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// One conversation row: avatar (with the group mark), title and time, the sender prefix,
// the status mark, the preview, the unread mark and the muted bell.
HoverBg {
    id: row

    // One role each; `chat` is the row's Conversation, for the menu.
    required property var chat
    required property string uuid
    required property string title
    required property string avatar
    required property string username
    required property bool is_top
    required property bool remind
    required property bool isGroup
    required property bool muted
    required property string preview
    required property string timeText
    required property string badgeText
    required property string unreadMark
    required property string statusMark

    signal menuRequested(var row, point screenPoint)

    objectName: "chatRow"
    height: Units.u(200)
    color: row.is_top ? Qt.rgba(0.5, 0.5, 0.5, 30 / 255) : "transparent"
    selected: Global.isPc && ChatLogic.pagesRevision >= 0 && ChatLogic.hasInChat(row.uuid)

    onTap: AppRouter.toChat({
        uuid: row.chat.uuid, user_id: row.chat.user_id, group_id: row.chat.group_id,
        avatar: row.chat.avatar, title: row.chat.title, chat_type: row.chat.chat_type,
        show_nick: row.chat.show_nick
    })

    // The open chat's row is lit as a hovered row is; the bar tells it from a pinned row,
    // whose resting grey is close to that light.
    Rectangle {
        objectName: "chatSelectedMark"
        visible: row.selected
        width: Units.u(6)
        height: parent.height
        color: Theme.primary
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: function (mouse) {
            const p = row.mapToGlobal(mouse.x, mouse.y)
            row.menuRequested(row.chat, Qt.point(p.x, p.y))
        }
    }

    VymAvatar {
        id: avatarImage
        x: Units.u(30)
        anchors.verticalCenter: parent.verticalCenter
        size: Units.u(160)
        record: ({ avatar: row.avatar, title: row.title })
        Rectangle {
            objectName: "groupMark"
            visible: row.isGroup
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: Units.u(32)
            height: Units.u(32)
            radius: Units.u(6)
            color: "white"
            Image {
                anchors.centerIn: parent
                width: Units.u(24)
                height: Units.u(24)
                source: Global.assetUrl("assets/images/group_chat_ico.png")
            }
        }
    }

    Item {
        id: column
        anchors.left: avatarImage.right
        anchors.leftMargin: Units.u(20)
        anchors.right: parent.right
        anchors.rightMargin: Units.u(30)
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Text {
            id: time
            objectName: "chatTime"
            anchors.right: parent.right
            anchors.verticalCenter: titleText.verticalCenter
            text: row.timeText
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.bodySmall.size)
            color: Theme.bodySmall.color
        }
        Text {
            id: titleText
            objectName: "chatTitle"
            y: Units.u(40)
            anchors.left: parent.left
            anchors.right: time.left
            anchors.rightMargin: Units.u(30)
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Units.u(Theme.titleMedium.size)
            color: Theme.titleMedium.color
        }
        Row {
            id: contentLine
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: titleText.bottom
            anchors.topMargin: Units.u(6)
            spacing: 0
            readonly property real marksWidth: unreadBox.width + mutedBell.width + Units.u(45)

            Text {
                id: prefix
                objectName: "chatSender"
                visible: row.username !== ""
                width: Math.min(implicitWidth, Units.u(200))
                text: row.username + ": "
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.bodyMedium.size)
                color: Theme.bodyMedium.color
            }
            Item {
                id: statusMark
                objectName: "chatStatusMark"
                readonly property string mark: row.statusMark
                visible: mark !== ""
                // The ring or the 18 px icon, then 10 units before the preview.
                width: !visible ? 0 : (mark === "error" ? 18 : Units.u(24)) + Units.u(10)
                height: mark === "error" ? 18 : Units.u(24)
                anchors.verticalCenter: parent.verticalCenter
                SendingRing {
                    visible: parent.mark === "sending"
                    size: Units.u(24)
                }
                Text {
                    visible: parent.mark === "error"
                    text: "!"
                    color: "white"
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    width: 18
                    height: 18
                    Rectangle { z: -1; anchors.fill: parent; radius: 9; color: "#F44336" }
                }
            }
            Text {
                id: preview
                objectName: "chatPreview"
                width: Math.max(0, contentLine.width - prefix.width * (prefix.visible ? 1 : 0)
                                - statusMark.width - contentLine.marksWidth)
                text: row.preview
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.bodyMedium.size)
                color: Theme.bodyMedium.color
            }
            Item { width: Units.u(30); height: 1 }
            Item {
                id: unreadBox
                objectName: "chatUnread"
                readonly property string mark: row.unreadMark
                visible: mark !== ""
                width: !visible ? 0 : (mark === "dot" ? Units.u(20) : Math.max(badgeText.implicitHeight + 4, badgeText.implicitWidth + 8))
                height: mark === "dot" ? Units.u(20) : badgeText.implicitHeight + 4
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    // Muted conversations count in grey.
                    color: parent.mark === "dot" || row.remind ? "#F44336" : "#BBBBBB"
                }
                Text {
                    id: badgeText
                    objectName: "chatBadgeText"
                    anchors.centerIn: parent
                    visible: parent.mark === "count"
                    text: row.badgeText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 10
                }
            }
            Item { width: Units.u(15); height: 1 }
            Text {
                id: mutedBell
                objectName: "chatMuted"
                visible: row.muted
                width: visible ? Units.u(32) : 0
                text: "\u{1F515}"
                font.pixelSize: Units.u(26)
                color: "#BBBBBB"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 0.5
            color: Theme.divider
        }
    }
}
