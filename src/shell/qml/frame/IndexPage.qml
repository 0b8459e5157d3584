import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The "index" tab: the conversation list. The conversation views provide it; without
// them, a plain list of the rows (avatar, title, preview, time, unread count), and with
// no rows, or no conversation model, the empty state.
Rectangle {
    id: page

    property string pageName
    readonly property var chatModel: ShellFrame.chatList
    readonly property int rowCount: viewLoader.active && viewLoader.item ? viewLoader.item.count : list.count

    // The home frame beneath shows the window's colour, this one: not filled again.
    color: "transparent"

    Component.onCompleted: ShellFrame.markIndexPageShown()

    // The conversation views' list when they are installed; else a plain list.
    Loader {
        id: viewLoader
        objectName: "chatListView"
        anchors.fill: parent
        active: ShellFrame.chatListView.toString() !== ""
        source: ShellFrame.chatListView
    }

    ListView {
        id: list
        objectName: "chatRows"
        anchors.fill: parent
        visible: !viewLoader.active
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.chatModel
        delegate: HoverBg {
            id: row
            required property var model
            required property int index
            objectName: "chatRow"
            readonly property string title: ShellHelpers.text(model.title)
            // The preview is the model's own text; the plain list computes none.
            readonly property string previewText: model.preview !== undefined ? ShellHelpers.text(model.preview) : ""
            readonly property int unread: Number(model.count) || 0
            width: ListView.view.width
            height: Units.u(140)
            // A typed row (the conversation list's) gives its route parameters itself.
            onTap: AppRouter.toChat(!model.chat ? { uuid: model.uuid, title: row.title }
                                    : typeof model.chat.toMap === "function" ? model.chat.toMap() : model.chat)

            VymAvatar {
                id: avatar
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                size: Units.u(88)
                record: ({ avatar: ShellHelpers.text(row.model.avatar), title: row.title })
            }
            Text {
                id: time
                objectName: "chatTime"
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                y: avatar.y + Units.u(6)
                text: ShellHelpers.formatTime(ShellHelpers.text(row.model.time))
                textFormat: Text.PlainText
                font.pixelSize: Units.u(Theme.bodySmall.size)
                color: Theme.bodySmall.color
            }
            Text {
                objectName: "chatTitle"
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(24)
                anchors.right: time.left
                anchors.rightMargin: Units.u(10)
                y: avatar.y + Units.u(2)
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.titleMedium.size)
                color: Theme.titleMedium.color
            }
            Text {
                objectName: "chatPreview"
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(24)
                anchors.right: badge.left
                anchors.rightMargin: Units.u(10)
                y: avatar.y + avatar.height - height - Units.u(2)
                text: row.previewText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.bodyMedium.size)
                color: Theme.bodyMedium.color
            }
            Rectangle {
                id: badge
                objectName: "chatUnread"
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                y: avatar.y + avatar.height - height
                visible: row.unread >= 1
                width: visible ? Math.max(height, value.implicitWidth + 8) : 0
                height: value.implicitHeight + 4
                radius: height / 2
                // A muted conversation counts in grey.
                color: row.model.remind === false ? "#BBBBBB" : "#F44336"
                BadgeValue {
                    id: value
                    anchors.centerIn: parent
                    count: row.unread
                    minSize: 8
                    fontSize: 10
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.leftMargin: Units.u(142)
                anchors.right: parent.right
                height: 1
                color: Theme.divider
            }
        }
    }

    NoData {
        objectName: "chatEmpty"
        anchors.centerIn: parent
        visible: !viewLoader.active && list.count === 0
    }
}
