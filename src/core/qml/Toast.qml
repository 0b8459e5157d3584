import QtQuick
import Kavrel.Core

// A short text near the bottom edge; it does not take clicks.
Item {
    id: toast

    property string text

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: parent.height * 0.15
        width: Math.min(label.implicitWidth + 32, toast.width * 0.8)
        height: label.implicitHeight + 20
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.75)

        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toast.width * 0.8 - 32)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: toast.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: "white"
        }
    }
}
