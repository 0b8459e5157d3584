pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// One row of the message list: the time header, then the row of the message's kind
// (pill, tip, received or own bubble), in multi-select mode behind a check box.
Column {
    id: messageItem

    // The list's roles this row reads; `message` is the whole message (a Message).
    required property int index
    required property var message
    required property string type
    required property string action
    required property bool selected
    required property string timeHeader
    property ChatMessageController selectHandle: null
    property bool selectMode: false
    property ChatInfo chatInfo: null

    readonly property bool isErrorMessage: type === "error" || type === "waring" || type === "tip"
    readonly property bool received: action === "receive"
    readonly property string kind: {
        switch (type) {
        case "error":
        case "waring":
            return "pill"
        case "tip":
            return "tip"
        case "text":
        case "sound":
        case "image":
        case "video":
        case "file":
        case "voice_call":
        case "video_call":
            return received ? "left" : "right"
        default:
            return "unknown"
        }
    }

    objectName: "messageItem"
    spacing: 0

    // The list reuses rows (reuseItems), renewing their roles. A row taken out of
    // view lets go of what belongs to its message; shown again, its kept parts do what a
    // new row does for its message (parts of another kind are made anew).
    property bool pooled: false
    ListView.onPooled: {
        pooled = true
        const part = rowLoader.item
        if (part && typeof part.release === "function")
            part.release()
    }
    ListView.onReused: {
        pooled = false
        const part = rowLoader.item
        if (part && typeof part.announce === "function")
            part.announce()
    }

    // The header's text is made with the row's first header and kept from then on: Qt
    // tells a Text made empty of every scroll step, walking every row to reach it, until
    // its text first changes.
    Item {
        id: headerBox
        readonly property string text: messageItem.timeHeader
        width: parent.width
        height: visible && headerSlot.item ? headerSlot.item.implicitHeight + Units.u(20) : 0
        visible: text !== ""
        ItemSlot {
            id: headerSlot
            anchors.centerIn: parent
            active: headerBox.text !== "" || item !== null
            onLoaded: messageItem.forceLayout()
            component: Text {
                objectName: "timeHeader"
                text: headerBox.text
                textFormat: Text.PlainText
                font.pixelSize: Units.u(24)
                color: "#999999"
            }
        }
    }

    Row {
        id: boxRow
        width: parent.width
        readonly property bool boxed: messageItem.selectMode && !messageItem.isErrorMessage
        Item {
            visible: parent.boxed
            width: visible ? Units.u(70) : 0
            height: rowLoader.height
            // Made only in multi-select mode, not for every row of a long list.
            ItemSlot {
                active: boxRow.boxed
                component: Rectangle {
                    objectName: "selectBox"
                    y: Units.u(34.5)
                    x: Units.u(17)
                    width: Units.u(36)
                    height: Units.u(36)
                    radius: width / 2
                    border.color: messageItem.selected ? "#2E8FF8" : "#BBBBBB"
                    border.width: 1
                    color: messageItem.selected ? "#2E8FF8" : "white"
                    Text { anchors.centerIn: parent; visible: messageItem.selected; text: "\u2713"; color: "white"; font.pixelSize: Units.u(24) }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: {
                            const m = messageItem.message
                            if (messageItem.selected)
                                messageItem.selectHandle.cancelSelect(String(m.uuid))
                            else
                                messageItem.selectHandle.select(String(m.uuid))
                        }
                    }
                }
            }
        }
        ItemSlot {
            id: rowLoader
            width: parent.width - (parent.boxed ? Units.u(70) : 0)
            fill: true
            // Made after the positioners placed the row's parts: lay out again, so that
            // the list sees the row's real height when it first places the row.
            onLoaded: {
                boxRow.forceLayout()
                messageItem.forceLayout()
            }
            component: messageItem.kind === "pill" ? pillRow
                     : messageItem.kind === "tip" ? tipRow
                     : messageItem.kind === "unknown" ? unknownRow
                     : bubbleRow
        }
    }

    Component {
        id: pillRow
        Item {
            width: rowLoader.width
            height: pill.height + 16
            Rectangle {
                id: pill
                objectName: "errorPill"
                anchors.centerIn: parent
                width: Math.min(parent.width - 16, pillText.implicitWidth + 20)
                height: pillText.implicitHeight + 8
                radius: 10
                color: messageItem.type === "error" ? Qt.rgba(1, 0, 0, 180 / 255) : Qt.rgba(1, 0.65, 0, 180 / 255)
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, rowLoader.width - 36)
                    text: L.lg(messageItem.message.data)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                    font.pixelSize: Units.u(24)
                }
            }
        }
    }

    Component {
        id: unknownRow
        Item {
            width: rowLoader.width
            height: upill.height + 36
            Rectangle {
                id: upill
                objectName: "unknownPill"
                anchors.centerIn: parent
                width: Math.min(parent.width - 36, utext.implicitWidth + 20)
                height: utext.implicitHeight + 8
                radius: 10
                color: Qt.rgba(0, 0, 1, 180 / 255)
                Text {
                    id: utext
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, rowLoader.width - 56)
                    text: L.lg("Unsupported message type, please upgrade to a new version")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                    font.pixelSize: Units.u(24)
                }
            }
        }
    }

    Component {
        id: tipRow
        TipMessage {
            width: rowLoader.width
            message: messageItem.message
        }
    }

    Component {
        id: bubbleRow
        MessageBubbleRow {
            width: rowLoader.width
            message: messageItem.message
            received: messageItem.received
            chatInfo: messageItem.chatInfo
            selectHandle: messageItem.selectHandle
            // Made while the row is being reused, it announces once the row is shown.
            Component.onCompleted: if (!messageItem.pooled) announce()
        }
    }
}
