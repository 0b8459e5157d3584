import QtQuick
import Kavrel.Core

// What a path without a route opens.
Rectangle {
    id: page

    property var navEntry: null

    color: Theme.background

    PageBar {
        id: bar
        width: parent.width
        canGoBack: page.navEntry !== null && page.navEntry.navigator !== null && page.navEntry.navigator.canPop
        onBack: page.navEntry.close(undefined)
    }

    Text {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: bar.height / 2
        text: L.lg("Page not found")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(38)
        color: Theme.text
    }
}
