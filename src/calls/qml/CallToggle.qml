import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A switch of the call page: its picture on a white circle while on, the "off" picture on
// a dark circle while off, and a label that tells the current state.
Column {
    id: root

    property bool on: true
    property string pictureOn
    property string pictureOff
    property string textOn
    property string textOff
    property real circle: Units.u(110)

    signal toggled(bool value)

    spacing: Units.u(12)

    Rectangle {
        objectName: "toggleCircle"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.circle
        height: root.circle
        radius: width / 2
        color: root.on ? "white" : Qt.rgba(0, 0, 0, 150 / 255)
        Image {
            objectName: "toggleIcon"
            anchors.centerIn: parent
            width: root.circle * 0.5
            height: width
            sourceSize: Qt.size(width * 2, height * 2)
            source: ImageSource.url(root.on ? root.pictureOn : root.pictureOff)
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.toggled(!root.on)
        }
    }
    Text {
        objectName: "toggleLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.on ? root.textOn : root.textOff
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Units.u(24)
    }
}
