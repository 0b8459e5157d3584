import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The content of a call record's bubble: the call's kind and how it ended, with the
// message menu (no forwarding, recall or saving for a record). A tap calls the chat's
// peer back with a call of the same kind.
MessageToolbar {
    id: root

    property color textColor: "#222222"
    property real fontSize: Units.u(28)

    readonly property string type: root.message && root.message.type ? String(root.message.type) : ""
    readonly property bool isVideo: root.type === "video_call"
    readonly property var record: root.message ? MessageMedia.content(root.message) : ({})
    readonly property string text: root.recordText(root.record.type !== undefined && root.record.type !== null ? String(root.record.type) : "",
                                                   Number(root.record.seconds))

    objectName: "callRecord"

    // Whole minutes and the remaining seconds, each two digits at least: 65 is "01:05".
    function _timeFormat(seconds) {
        const s = isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0
        const m = Math.floor(s / 60), r = s % 60
        return (m < 10 ? "0" + m : String(m)) + ":" + (r < 10 ? "0" + r : String(r))
    }

    function recordText(reason, seconds) {
        switch (reason) {
        case "cancel": return L.lg("Call cancelled")
        case "stop": return L.lg("Other devices have been processed")
        case "hang_up": return L.lg("Call duration %time%", { time: root._timeFormat(seconds) })
        case "refuse": return L.lg("Call rejected")
        case "timeout": return L.lg("Call not answered")
        case "busy": return L.lg("Busy line")
        case "failed": return L.lg("Connect failed")
        case "error": return L.lg("Abnormal call")
        case "dropped": return L.lg("Call dropped %time%", { time: root._timeFormat(seconds) })
        default: return L.lg("Call failed")
        }
    }

    Item {
        width: line.implicitWidth
        height: line.implicitHeight
        Row {
            id: line
            spacing: 10
            Image {
                objectName: "callRecordIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize: Qt.size(40, 40)
                source: ImageSource.url(root.isVideo ? "assets/images/video_call.png" : "assets/images/voice_call.png")
            }
            Text {
                objectName: "callRecordText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize
                color: root.textColor
            }
        }
        MouseArea {
            objectName: "callRecordTap"
            anchors.fill: parent
            onClicked: ComposerTools.call(root.isVideo)
        }
    }
}
