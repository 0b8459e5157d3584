import QtQuick
import Kavrel.Core

// Stands for a page whose subsystem has not registered its view yet.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null

    color: Theme.pageBackground

    PageBar {
        width: parent.width
        title: L.lg(page.pageName)
        canGoBack: page.navEntry !== null && page.navEntry.navigator !== null && page.navEntry.navigator.canPop
        onBack: page.navEntry.close(undefined)
    }
}
