import QtQuick
import Kavrel.Core

// "/default": the page area while no detail page is open.
Rectangle {
    // The window's colour is beneath already (see EntrySlot): not filled once more.
    color: "transparent"

    Text {
        anchors.centerIn: parent
        text: L.lg("Kavrel")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(38)
        color: Theme.secondaryText
    }
}
