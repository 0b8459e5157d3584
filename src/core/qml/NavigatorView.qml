pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core

// Draws a Navigator: its entries stacked bottom to top, pages hidden once a page
// covers them, each entry arriving and leaving with its transition.
Item {
    id: navView

    required property Navigator navigator

    clip: true

    Component.onCompleted: navigator.attachView()
    Component.onDestruction: navigator.detachView()

    Repeater {
        model: navView.navigator
        delegate: EntrySlot {
            required property NavEntry entry
            required property int index
            navEntry: entry
            animated: navView.navigator.animated
            width: navView.width
            height: navView.height
            z: index
        }
    }
}
