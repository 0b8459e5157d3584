import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The conversation list of the "index" tab: one row per conversation in the order the
// engine publishes them, each with its right-click menu; the empty state when there are
// none. Every text a row shows (preview, time, badge) is a role of the model.
Rectangle {
    id: root

    property var model: ChatListModel
    readonly property int count: list.count

    // Not filled again where the window is cleared in the same colour (a chat at rest).
    color: root.Window.window && Qt.colorEqual(root.Window.window.color, Theme.pageBackground) ? "transparent"
                                                                                               : Theme.pageBackground

    Component.onCompleted: ImMessageAction.queryChatList()

    // The relative times ("Just", "3 minutes ago") are renewed at least once a minute.
    Timer {
        interval: 1000
        running: true
        repeat: true
        property int lastMinute: -1
        onTriggered: {
            const minute = Math.floor(Date.now() / 60000)
            if (minute !== lastMinute) {
                lastMinute = minute
                ChatListModel.refreshTimeTexts()
            }
        }
    }

    ListView {
        id: list
        objectName: "chatRows"
        anchors.fill: parent
        visible: count > 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.model
        delegate: ChatItem {
            width: ListView.view.width
            onMenuRequested: function (row, screenPoint) { menu.open(row, screenPoint) }
        }
    }

    Column {
        objectName: "chatEmpty"
        anchors.centerIn: parent
        visible: list.count === 0
        spacing: Units.u(20)
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.u(600)
            height: Units.u(600)
            Image {
                id: emptyPicture
                objectName: "chatEmptyPicture"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: Global.assetUrl("assets/images/no_message_2.png")
            }
            // Drawn down from the full picture once, into a texture of the size shown:
            // sampled down at every frame, it cost a software rasteriser more than the rest
            // of the pane. The texture holds only the picture's drawn part, which the
            // margins of the shown size (fractions, so that any size keeps them) leave out:
            // its transparent border would cost as much again at every frame.
            ShaderEffectSource {
                objectName: "chatEmptyDrawn"
                sourceItem: emptyPicture
                hideSource: true
                smooth: false
                x: Math.round(parent.width * 0.18)
                y: Math.round(parent.height * 0.24)
                width: Math.round(parent.width * 0.82) - x
                height: Math.round(parent.height * 0.84) - y
                sourceRect: Qt.rect(x, y, width, height)
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("No message")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.bodyMedium.size)
            color: Theme.bodyMedium.color
        }
    }

    ChatListMenu { id: menu }
}
