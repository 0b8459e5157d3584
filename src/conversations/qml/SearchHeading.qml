import QtQuick
import Kavrel.Core

// The white heading block of a search result list, over a divider.
Rectangle {
    property string text

    objectName: "searchHeading"
    height: Units.u(80)
    color: Theme.background

    Text {
        x: Units.u(30)
        anchors.verticalCenter: parent.verticalCenter
        text: parent.text
        textFormat: Text.PlainText
        font.pixelSize: Units.u(26)
        color: Theme.secondaryText
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
}
