import QtQuick
import Kavrel.Core
import Kavrel.Messaging
import Kavrel.Conversations

// The composer's tool row: emoji, files and screenshots on the left; in a one-to-one
// chat the voice-call and video-call buttons on the right.
Item {
    id: root

    property var chat: ({})
    property MessageSenderController composer: null
    property Item textInput: null
    readonly property bool oneToOne: chat.group_id === undefined || chat.group_id === null || String(chat.group_id) === ""

    objectName: "messagePcTools"
    implicitHeight: Units.u(48)

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: Units.u(30)
        FaceTool {
            width: Units.u(48)
            height: Units.u(48)
            textInput: root.textInput
            composer: root.composer
        }
        FileTool {
            chat: root.chat
            composer: root.composer
        }
        CapTool {
            width: Units.u(48)
            height: Units.u(48)
            composer: root.composer
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.oneToOne
        spacing: Units.u(30)
        MessagePcTool {
            objectName: "voiceCallButton"
            image: "assets/images/voice_call2.png"
            onActivated: ComposerTools.call(false)
        }
        MessagePcTool {
            objectName: "videoCallButton"
            image: "assets/images/video_call2.png"
            onActivated: ComposerTools.call(true)
        }
    }
}
