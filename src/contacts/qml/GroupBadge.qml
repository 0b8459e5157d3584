import QtQuick
import Kavrel.Core

// A small rounded label in white text on a colour.
Rectangle {
    id: badge

    property string text
    property color fill: Theme.primary

    implicitWidth: label.implicitWidth + Units.u(16)
    implicitHeight: label.implicitHeight + Units.u(6)
    radius: Units.u(8)
    color: fill

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.pixelSize: Units.u(20)
        color: "white"
    }
}
