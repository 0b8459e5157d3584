import QtQuick
import Kavrel.Core
import Kavrel.Calls

// The floating mini window of a minimised call: its state or duration; a tap reopens
// the call page. It can be dragged; where it rests is kept for the next one.
Rectangle {
    id: root

    readonly property bool connected: VymCall.stateName === "connected"

    width: 80
    height: 80
    radius: 10
    color: "white"
    border.color: "#dddddd"

    Connections {
        target: VymCall
        function onConnectStateChanged() {
            if (VymCall.stateName === "closed")
                VideoCaller.closeCaller()
        }
    }

    Text {
        objectName: "miniStatus"
        anchors.centerIn: parent
        text: root.connected ? VymCall.durationText
                             : VymCall.stateName === "fail" ? L.lg("Connect failed")
                             : (VymCall.stateName === "connecting" || !VymCall.isSender) ? L.lg("Connecting")
                             : L.lg("Calling")
        textFormat: Text.PlainText
        color: VymCall.stateName === "fail" ? "red" : Theme.primary
        font.pixelSize: 12
    }

    DragHandler {
        id: drag
        onActiveChanged: if (!active) VideoCaller.setFloatingPosition(root.x, root.y)
    }
    TapHandler { onTapped: VideoCaller.openBigWindow() }
}
