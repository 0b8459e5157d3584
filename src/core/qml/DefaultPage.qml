import QtQuick
import Kavrel.Core

// "/default": the page area while no detail page is open.
Rectangle {
    color: Theme.background

    Text {
        anchors.centerIn: parent
        text: L.lg("Kavrel")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(38)
        color: Theme.secondaryText
    }
}
