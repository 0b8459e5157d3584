pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// A received row (sender's avatar, the name line in groups, the bubble) or an own row
// (delivery mark, bubble, the user's avatar). Each kind shows its own view; images,
// videos, files, voice notes and call records carry the message menu.
Item {
    id: row

    property var message: ({})
    property bool received: false
    property ChatInfo chatInfo: null
    property ChatMessageController selectHandle: null

    readonly property string type: message.type !== undefined ? String(message.type) : ""
    readonly property string senderId: message.send_user_id !== undefined && message.send_user_id !== null ? String(message.send_user_id) : ""
    // The sender's own object, shared by the sender's rows; null for an own row.
    readonly property SenderInfo sender: ImMessageAction.sender(senderId)
    readonly property bool groupRow: chatInfo ? chatInfo.group : false
    readonly property bool showName: received && groupRow && chatInfo.showNick
    readonly property int status: message.status !== undefined ? Number(message.status) : -1
    readonly property real maxBubble: Units.u(received ? 650 : 600)

    objectName: received ? "leftRow" : "rightRow"
    height: Math.max(Units.u(75), column.height) + Units.u(30)

    // The parts are made after the positioners placed them: lay out again, so that the
    // row has its real height before the list places it.
    function _relayout() {
        parts.forceLayout()
        column.forceLayout()
    }

    // Once for each message the row shows (the row may be reused for others): its
    // sender looked up, a received message of these types marked read.
    property var _announced: null
    function announce() {
        const uuid = message.uuid !== undefined ? String(message.uuid) : ""
        if (uuid === _announced)
            return
        _announced = uuid
        if (received) {
            ImMessageAction.loadSender(senderId, message.group_id !== undefined && message.group_id !== null ? String(message.group_id) : "")
            if (type === "text" || type === "image" || type === "voice_call" || type === "video_call")
                ImMessageAction.sendReadMsg(message)
        }
    }
    // The row left the view: its content drops the pointer, selection and menu.
    function release() {
        const part = content.item
        if (part && typeof part.release === "function")
            part.release()
    }

    VymAvatar {
        id: avatar
        objectName: "rowAvatar"
        y: Units.u(15)
        x: row.received ? Units.u(15) : row.width - width - Units.u(15)
        size: Units.u(75)
        record: row.received ? (row.sender ? { avatar: row.sender.avatar, name: row.sender.name } : ({})) : Global.userInfo
        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (!row.received) {
                    Global.searchUser = Global.userInfo.toProfile()
                    AppRouter.navigateTo("/pages/info")
                    return
                }
                if (row.groupRow && !row.chatInfo.canOpenProfiles)
                    return
                AppRouter.navigateTo("/pages/info", { params: { user_id: row.senderId, name: row.sender ? row.sender.name : "",
                                                                avatar: row.sender ? row.sender.avatar : "" } })
            }
        }
    }

    Column {
        id: column
        y: Units.u(15)
        x: row.received ? avatar.x + avatar.width + Units.u(10) : avatar.x - Units.u(10) - width
        spacing: 5

        // Made once names are shown, and kept (as the time header, MessageItem).
        ItemSlot {
            visible: row.showName && !!item
            active: row.showName || item !== null
            onLoaded: row._relayout()
            component: Text {
                objectName: "senderName"
                leftPadding: 7
                text: row.sender ? row.sender.name : ""
                textFormat: Text.PlainText
                font.pixelSize: Units.u(22)
                color: "#999999"
            }
        }

        Row {
            id: parts
            layoutDirection: Qt.LeftToRight
            spacing: Units.u(15)

            // The delivery mark, left of an own bubble; received rows make none.
            ItemSlot {
                visible: !row.received
                active: !row.received
                anchors.bottom: parent.bottom
                onLoaded: row._relayout()
                component: deliveryMark
            }

            Item {
                id: bubble
                objectName: "bubble"
                width: Math.max(Units.u(50), Math.min(row.maxBubble, content.implicitWidth + Units.u(60))) + 7
                height: content.height + Units.u(28)

                Rectangle {
                    x: row.received ? 7 : 0
                    width: parent.width - 7
                    height: parent.height
                    radius: 5
                    color: row.received ? "white" : Theme.primaryDark
                }
                // The tail: a small square turned by 45 degrees, half of it outside the box.
                Rectangle {
                    x: row.received ? 7 - width / 2 : parent.width - 7 - width / 2
                    y: 17 - height / 2
                    width: 10
                    height: 10
                    rotation: 45
                    color: row.received ? "white" : Theme.primaryDark
                }
                ItemSlot {
                    id: content
                    x: (row.received ? 7 : 0) + Units.u(30)
                    y: Units.u(14)
                    width: Math.min(row.maxBubble - Units.u(60), implicitWidth)
                    readonly property real maxWidth: row.maxBubble - Units.u(60)
                    fill: true
                    onLoaded: row._relayout()
                    component: row.type === "text" ? textContent
                             : row.type === "image" ? imageContent
                             : row.type === "video" ? videoContent
                             : row.type === "file" ? fileContent
                             : row.type === "sound" ? soundContent
                             : row.type === "voice_call" || row.type === "video_call" ? callContent
                             : placeholderContent
                }
            }
        }
    }

    Component {
        id: deliveryMark
        Item {
            id: mark
            objectName: "deliveryMark"
            // As wide as "Done" in every state, so the bubble keeps its place.
            width: Math.max(doneText.implicitWidth, Units.u(30))
            height: Units.u(30)
            readonly property string state: row.status === MessageStatus.finish ? "done"
                                          : row.status === MessageStatus.sending ? "sending"
                                          : row.status === MessageStatus.error ? "error" : ""
            Text {
                id: doneText
                visible: mark.state === "done"
                anchors.centerIn: parent
                padding: Units.u(5)
                text: L.lg("Done")
                font.pixelSize: Units.u(20)
                color: "#999999"
            }
            // The ring and the resend mark are made only while their state lasts.
            ItemSlot {
                active: mark.state === "sending"
                anchors.centerIn: parent
                component: SendingRing { size: Units.u(24) }
            }
            ItemSlot {
                active: mark.state === "error"
                anchors.centerIn: parent
                component: Rectangle {
                    objectName: "resendMark"
                    width: 18; height: 18; radius: 9
                    color: "#F44336"
                    Text { anchors.centerIn: parent; text: "!"; color: "white"; font.pixelSize: 12 }
                    MouseArea { anchors.fill: parent; onClicked: ImMessageAction.offerResend(row.message) }
                }
            }
        }
    }

    Component {
        id: textContent
        LinkText {
            message: row.message
            maxWidth: content.maxWidth
            selectHandle: row.selectHandle
        }
    }
    Component {
        id: placeholderContent
        Text {
            objectName: "placeholderContent"
            width: Math.min(implicitWidth, content.maxWidth)
            text: ImMessageAction.chatContent(row.type, row.message.data !== undefined ? String(row.message.data) : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Units.u(28)
            color: "#222222"
        }
    }
    Component {
        id: imageContent
        MessageToolbar {
            message: row.message
            selectHandle: row.selectHandle
            MessageImage {
                message: row.message
                maxWidth: Math.min(row.maxBubble - Units.u(60), Units.u(400))
            }
        }
    }
    Component {
        id: videoContent
        MessageToolbar {
            message: row.message
            selectHandle: row.selectHandle
            MessageVideo {
                message: row.message
                // A received video counts as read once the user opens it.
                tapAction: row.received ? function () { ImMessageAction.sendReadMsg(row.message) } : null
            }
        }
    }
    Component {
        id: fileContent
        MessageToolbar {
            message: row.message
            selectHandle: row.selectHandle
            MessageFileView {
                message: row.message
            }
        }
    }
    Component {
        id: soundContent
        MessageToolbar {
            message: row.message
            selectHandle: row.selectHandle
            VoicePlayer {
                message: row.message
                isRight: !row.received
            }
        }
    }
    Component {
        id: callContent
        CallRecordWidget {
            message: row.message
            selectHandle: row.selectHandle
            fontSize: Units.u(28)
        }
    }
}
