import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls

// The page of a call: the peer, the state or the duration, and the controls. It closes
// itself when the engine ends the call; closing it never ends the call.
Item {
    id: root

    property var navEntry: null
    readonly property var peer: VymCall.peer
    readonly property bool connected: VymCall.stateName === "connected"
    readonly property string displayName: peer && peer.name ? String(peer.name) : (peer && peer.title ? String(peer.title) : "")

    function statusText() {
        if (VymCall.stateName === "connecting" || !VymCall.isSender)
            return L.lg("Connecting")
        if (VymCall.stateName === "fail")
            return L.lg("Connect failed")
        return L.lg("Calling")
    }

    function closePage() {
        if (navEntry)
            navEntry.close()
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
            closePage()
    }

    Image {
        anchors.fill: parent
        source: ImageSource.url("assets/images/call_bg.png")
        fillMode: Image.PreserveAspectCrop
    }

    Image {
        objectName: "minimise"
        x: Units.u(60)
        y: Units.u(100)
        width: Units.u(40)
        height: Units.u(40)
        source: ImageSource.url("assets/images/exit_full.png")
        TapHandler {
            onTapped: {
                root.closePage()
                VideoCaller.moveToHistory()
            }
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: Units.u(300)
        spacing: 12
        VymAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            record: root.peer ? root.peer : ({})
            size: Units.u(200)
        }
        Text {
            objectName: "peerName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.displayName
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: Units.u(32)
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 50
        spacing: 16

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Text {
                objectName: "statusText"
                text: root.connected ? VymCall.durationText : root.statusText()
                textFormat: Text.PlainText
                color: !root.connected && VymCall.stateName === "fail" ? "red" : "white"
                font.pixelSize: 16
            }
            LoadingDots {
                visible: !root.connected && VymCall.stateName !== "fail"
                size: 14
                color: "white"
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 40

            Text {
                objectName: "micButton"
                anchors.verticalCenter: parent.verticalCenter
                text: VymCall.micOn ? L.lg("Mic on") : L.lg("Mic off")
                textFormat: Text.PlainText
                color: "white"
                TapHandler { onTapped: VymCall.turnMicrophone(!VymCall.micOn) }
            }
            Column {
                spacing: 4
                Image {
                    objectName: "endButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: ImageSource.url("assets/images/hang_up.png")
                    width: Units.u(120)
                    height: Units.u(120)
                    TapHandler {
                        onTapped: root.connected ? VymCall.hangUpFromPage() : VymCall.cancelFromPage()
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.connected ? L.lg("Hang up") : L.lg("Cancel")
                    textFormat: Text.PlainText
                    color: "white"
                }
            }
            Text {
                objectName: "speakerButton"
                anchors.verticalCenter: parent.verticalCenter
                text: VymCall.speakerOn ? L.lg("Speaker on") : L.lg("Speaker off")
                textFormat: Text.PlainText
                color: "white"
                TapHandler { onTapped: VymCall.turnSpeaker(!VymCall.speakerOn) }
            }
        }
    }
}
