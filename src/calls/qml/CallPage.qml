import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls

// The page of a call: the caller's view while ringing and connecting, the callee's view
// while connecting, and the connected view with the duration and the controls. It closes
// itself when the engine ends the call; closing it never ends the call.
Item {
    id: root

    property var navEntry: null
    readonly property var peer: VymCall.peer ? VymCall.peer : ({})
    readonly property bool connected: VymCall.stateName === "connected"
    readonly property bool isVideo: VymCall.isVideo
    // "connected", "caller" or "callee".
    readonly property string view: root.connected ? "connected" : VymCall.isSender ? "caller" : "callee"
    readonly property string displayName: root.peer.name ? String(root.peer.name) : (root.peer.title ? String(root.peer.title) : "")
    readonly property bool failed: VymCall.stateName === "fail"
    // Toggled by a tap on the connected view.
    property bool controlsShown: true
    readonly property bool controlsVisible: !root.connected || root.controlsShown
    // The peer's picture is large only once connected; before that the user's own fills the page.
    readonly property bool peerIsBig: root.connected && VymCall.bigViewIsPeer
    readonly property bool wide: root.Window.width > root.Window.height
    // A connected video call has controls of its own: the camera's, and a smaller hang-up.
    readonly property bool videoControls: root.connected && root.isVideo

    objectName: "callPage"
    clip: true

    function statusText() {
        if (root.view === "callee" || VymCall.stateName === "connecting")
            return L.lg("Connecting")
        if (root.failed)
            return L.lg("Connect failed")
        return L.lg("Calling")
    }

    function closePage() {
        peerSlot.release()
        localSlot.release()
        if (root.navEntry)
            root.navEntry.close()
    }

    function minimise() {
        root.closePage()
        VideoCaller.moveToHistory()
    }

    function swapViews() {
        VymCall.bigViewIsPeer = !VymCall.bigViewIsPeer
    }

    Connections {
        target: VymCall
        function onConnectStateChanged() {
            if (VymCall.stateName === "closed") {
                VideoCaller.closeCaller()
                root.closePage()
            }
        }
    }
    Component.onCompleted: {
        if (VymCall.statusName === "idle")
            root.closePage()
    }

    // Background: the call picture (black for the callee), under the peer's avatar
    // blurred. The blur is the avatar decoded a few pixels wide and drawn smoothly at the
    // page's size: no effect pass, nothing redrawn per frame.
    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    Image {
        anchors.fill: parent
        visible: root.view !== "callee"
        source: ImageSource.url("assets/images/call_bg.png")
        fillMode: Image.PreserveAspectCrop
    }
    Image {
        id: blurredAvatar
        objectName: "blurredAvatar"
        anchors.fill: parent
        source: root.peer.avatar ? ImageSource.url(String(root.peer.avatar)) : ""
        sourceSize: Qt.size(12, 12)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        asynchronous: true
        visible: status === Image.Ready
    }
    Rectangle {
        anchors.fill: parent
        visible: blurredAvatar.visible
        color: Qt.rgba(0, 0, 0, 0.25)
    }

    // The connected view: a tap anywhere (but on a control or the small view) shows or
    // hides the controls.
    MouseArea {
        objectName: "connectedArea"
        anchors.fill: parent
        enabled: root.connected
        onClicked: root.controlsShown = !root.controlsShown
    }

    // Video: the large view fills the page; the small one floats at the right.
    Item {
        id: bigBox
        objectName: "bigView"
        anchors.fill: parent
        visible: root.isVideo
    }
    Rectangle {
        id: smallBox
        objectName: "smallView"
        readonly property real aspect: root.Window.width > 0 ? root.Window.height / root.Window.width : 1.5
        visible: root.isVideo && root.connected
        x: root.width - width
        y: Units.u(80)
        width: Units.u(250)
        height: width * aspect
        color: "black"
        MouseArea {
            id: smallArea
            property bool dragged: false
            anchors.fill: parent
            drag.target: smallBox
            drag.minimumX: 0
            drag.maximumX: root.width - smallBox.width
            drag.minimumY: 0
            drag.maximumY: root.height - smallBox.height
            drag.onActiveChanged: if (drag.active) dragged = true
            onPressed: dragged = false
            onClicked: if (!dragged) root.swapViews()
        }
    }
    CallVideoSlot {
        id: peerSlot
        peer: true
        shown: root.isVideo
        box: root.peerIsBig ? bigBox : smallBox
    }
    CallVideoSlot {
        id: localSlot
        peer: false
        shown: root.isVideo
        box: root.peerIsBig ? smallBox : bigBox
    }

    // The peer: avatar and name, for every view but the connected video call.
    Column {
        visible: !(root.connected && root.isVideo)
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.view === "callee" ? 150 : Units.u(300)
        spacing: Units.u(24)
        VymAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            record: root.peer
            size: Units.u(200)
        }
        Text {
            objectName: "peerName"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - Units.u(60))
            text: root.displayName
            textFormat: Text.PlainText
            color: "white"
            elide: Text.ElideRight
            font.pixelSize: Units.u(32)
        }
    }

    Image {
        objectName: "minimise"
        visible: root.controlsVisible
        x: Units.u(60)
        y: Units.u(100)
        width: Units.u(40)
        height: Units.u(40)
        sourceSize: Qt.size(width * 2, height * 2)
        source: ImageSource.url("assets/images/exit_full.png")
        MouseArea {
            anchors.fill: parent
            anchors.margins: -Units.u(20)
            onClicked: root.minimise()
        }
    }

    Component {
        id: cameraSwitch
        Image {
            objectName: "cameraSwitch"
            width: Units.u(50)
            height: Units.u(50)
            sourceSize: Qt.size(width * 2, height * 2)
            source: ImageSource.url("assets/images/camera_switch.png")
            MouseArea {
                anchors.fill: parent
                anchors.margins: -Units.u(15)
                onClicked: VymCall.switchCameraFromPage()
            }
        }
    }
    // Top right before connection; beside the hang-up button once connected.
    Loader {
        active: root.isVideo && !root.connected
        x: root.width - Units.u(60) - Units.u(50)
        y: Units.u(95)
        sourceComponent: cameraSwitch
    }

    Component {
        id: micToggle
        CallToggle {
            objectName: "micToggle"
            on: VymCall.micOn
            pictureOn: "assets/images/mic.png"
            pictureOff: "assets/images/mic_close.png"
            textOn: L.lg("Mic on")
            textOff: L.lg("Mic off")
            onToggled: function (value) { VymCall.turnMicrophone(value) }
        }
    }
    Component {
        id: speakerToggle
        CallToggle {
            objectName: "speakerToggle"
            on: VymCall.speakerOn
            pictureOn: "assets/images/speaker.png"
            pictureOff: "assets/images/speaker_close.png"
            textOn: L.lg("Speaker on")
            textOff: L.lg("Speaker off")
            onToggled: function (value) { VymCall.turnSpeaker(value) }
        }
    }
    Component {
        id: cameraToggle
        CallToggle {
            objectName: "cameraToggle"
            on: VymCall.cameraOn
            pictureOn: "assets/images/camera.png"
            pictureOff: "assets/images/camera_close.png"
            textOn: L.lg("Camera on")
            textOff: L.lg("Camera off")
            onToggled: function (value) { VymCall.turnCamera(value) }
        }
    }

    // The bottom: the status (with the bouncing dots) or the duration, then the controls.
    Column {
        visible: root.controlsVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 50
        spacing: Units.u(30)

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Text {
                objectName: root.connected ? "durationText" : "statusText"
                text: root.connected ? VymCall.durationText : root.statusText()
                textFormat: Text.PlainText
                color: !root.connected && root.failed ? Theme.danger : "white"
                font.pixelSize: Units.u(30)
            }
            LoadingDots {
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.connected && !root.failed
                size: Units.u(28)
                color: "white"
            }
        }

        // Before connection, and a connected voice call: microphone, the end button, speaker.
        Row {
            visible: !root.videoControls
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.u(60)
            Loader {
                anchors.bottom: parent.bottom
                active: !root.videoControls
                sourceComponent: micToggle
            }
            Column {
                spacing: Units.u(12)
                Image {
                    objectName: "endButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: ImageSource.url("assets/images/hang_up.png")
                    width: Units.u(120)
                    height: Units.u(120)
                    sourceSize: Qt.size(width * 2, height * 2)
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.connected ? VymCall.hangUpFromPage() : VymCall.cancelFromPage()
                    }
                }
                Text {
                    objectName: "endLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.connected ? L.lg("Hang up") : L.lg("Cancel")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Units.u(24)
                }
            }
            Loader {
                anchors.bottom: parent.bottom
                active: !root.videoControls
                sourceComponent: speakerToggle
            }
        }

        // A connected video call: microphone, speaker, camera; below, the hang-up button
        // with the camera switch to its right.
        Column {
            visible: root.videoControls
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.u(30)
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Units.u(60)
                Loader { active: root.videoControls; sourceComponent: micToggle }
                Loader { active: root.videoControls; sourceComponent: speakerToggle }
                Loader { active: root.videoControls; sourceComponent: cameraToggle }
            }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: hangUp.width
                height: hangUp.height
                Image {
                    id: hangUp
                    objectName: "videoHangUp"
                    width: root.wide ? 70 : Units.u(140)
                    height: width
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: ImageSource.url("assets/images/hang_up.png")
                    MouseArea {
                        anchors.fill: parent
                        onClicked: VymCall.hangUpFromPage()
                    }
                }
                Loader {
                    active: root.videoControls
                    anchors.left: hangUp.right
                    anchors.leftMargin: Units.u(70)
                    anchors.verticalCenter: hangUp.verticalCenter
                    sourceComponent: cameraSwitch
                }
            }
        }
    }
}
