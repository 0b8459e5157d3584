pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls

// The floating mini window of a minimised call. A voice call is a small white box with
// the state or the duration; a video call a black box with the user's own picture while
// it rings, and both pictures with the duration once connected. A tap reopens the call
// page; it can be dragged, and where it rests is kept for the next one.
Item {
    id: root

    readonly property bool connected: VymCall.stateName === "connected"
    readonly property bool isVideo: VymCall.isVideo
    readonly property bool failed: VymCall.stateName === "fail"
    // "voice", "voiceConnected", "video" or "videoConnected".
    readonly property string variant: (root.isVideo ? "video" : "voice") + (root.connected ? "Connected" : "")
    readonly property real aspect: root.Window.width > 0 ? root.Window.height / root.Window.width : 1.5
    readonly property bool peerIsBig: root.connected && VymCall.bigViewIsPeer
    readonly property string statusText: root.failed ? L.lg("Connect failed")
                                       : (VymCall.stateName === "connecting" || !VymCall.isSender) ? L.lg("Connecting")
                                       : L.lg("Calling")

    objectName: "videoCallMini"
    width: root.isVideo ? Units.u(250) : 80
    height: root.isVideo ? width * root.aspect : 80

    // Called before the mini window goes: the pictures leave it first (see CallVideoSlot).
    function leave() {
        peerSlot.release()
        localSlot.release()
    }

    Connections {
        target: VymCall
        function onConnectStateChanged() {
            if (VymCall.stateName === "closed")
                VideoCaller.closeCaller()
        }
    }

    // Voice: a white box with a soft shadow.
    Repeater {
        model: root.isVideo ? 0 : 3
        Rectangle {
            required property int index
            x: -(index + 1) * 1.5
            y: -(index + 1) * 1.5 + 2
            width: root.width + (index + 1) * 3
            height: root.height + (index + 1) * 3
            radius: 10 + (index + 1) * 1.5
            color: Qt.rgba(0, 0, 0, 0.06)
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.isVideo
        radius: 10
        color: "white"
        Column {
            anchors.centerIn: parent
            spacing: 4
            Image {
                objectName: "miniPhone"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.connected ? 22 : 32
                height: width
                sourceSize: Qt.size(64, 64)
                source: ImageSource.url("assets/images/call_mini.png")
            }
            Text {
                objectName: root.isVideo ? "" : root.connected ? "miniDuration" : "miniStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.connected ? VymCall.durationText : root.statusText
                textFormat: Text.PlainText
                color: !root.connected && root.failed ? Theme.danger : Theme.primary
                font.pixelSize: 12
            }
        }
    }

    // Video: a black box with the pictures.
    Rectangle {
        id: videoBox
        anchors.fill: parent
        visible: root.isVideo
        radius: 8
        color: "black"
        clip: true

        Item {
            id: bigBox
            anchors.fill: parent
        }
        Rectangle {
            id: smallBox
            objectName: "miniSmallView"
            visible: root.connected
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            width: Units.u(50)
            height: width * root.aspect
            color: "black"
            // Marks the box on the large picture, black on black before a frame.
            border.color: Qt.rgba(1, 1, 1, 0.35)
            border.width: 1
        }
        CallVideoSlot {
            id: peerSlot
            peer: true
            shown: root.isVideo && root.connected
            box: root.peerIsBig ? bigBox : smallBox
        }
        CallVideoSlot {
            id: localSlot
            peer: false
            shown: root.isVideo
            box: root.peerIsBig ? smallBox : bigBox
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            spacing: 3
            Text {
                objectName: root.isVideo ? (root.connected ? "miniDuration" : "miniStatus") : ""
                text: root.connected ? VymCall.durationText : root.statusText
                textFormat: Text.PlainText
                color: !root.connected && root.failed ? Theme.danger : "white"
                font.pixelSize: 12
            }
            LoadingDots {
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.connected && !root.failed
                size: 10
                color: "white"
            }
        }
    }

    MouseArea {
        property bool dragged: false
        anchors.fill: parent
        drag.target: root
        drag.onActiveChanged: {
            if (drag.active)
                dragged = true
            else
                VideoCaller.setFloatingPosition(root.x, root.y)
        }
        onPressed: dragged = false
        onClicked: if (!dragged) VideoCaller.openBigWindow()
    }
}
