import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls

// The incoming-call card in the in-app banner: the caller, and refuse and accept.
Item {
    id: root

    property var peer: ({})
    property bool isVideo: false
    readonly property string displayName: peer && peer.name ? String(peer.name) : (peer && peer.title ? String(peer.title) : "")

    // The banner gives the card the window's width; the card itself is centred in it.
    implicitWidth: Units.u(690)
    implicitHeight: 64 + 16

    Rectangle {
        width: Math.min(Units.u(690), root.width)
        height: 64
        anchors.centerIn: parent
        radius: 12
        color: Qt.rgba(0, 0, 0, 220 / 255)

        VymAvatar {
            id: avatar
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            record: root.peer
            size: 40
        }

        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 10
            anchors.right: buttons.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "callerName"
                width: parent.width
                text: root.displayName
                textFormat: Text.PlainText
                color: "white"
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                spacing: 4
                Image {
                    source: ImageSource.url("assets/images/logo.png")
                    width: 16
                    height: 16
                }
                Text {
                    text: root.isVideo ? L.lg("Request video call") : L.lg("Request voice call")
                    textFormat: Text.PlainText
                    color: "white"
                }
                LoadingDots {
                    size: 12
                    color: "white"
                }
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16

            Image {
                objectName: "refuseButton"
                source: ImageSource.url("assets/images/refuse_call.png")
                width: 40
                height: 40
                TapHandler { onTapped: VideoCaller.refuseRing() }
            }
            Image {
                objectName: "acceptButton"
                source: ImageSource.url("assets/images/accept_" + (root.isVideo ? "video" : "voice") + ".png")
                width: 40
                height: 40
                TapHandler { onTapped: VideoCaller.acceptRing() }
            }
        }
    }
}
