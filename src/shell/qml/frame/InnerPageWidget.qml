import QtQuick
import Kavrel.Core

// The list pane (the current tab's page) and, filling the rest, the page area: its own
// navigator, starting at "/default", where every detail page opens.
Item {
    id: root

    default property alias content: paneContent.data
    readonly property Navigator navigator: pageNavigator
    readonly property real paneWidth: Units.u(550)

    Item {
        id: pane
        width: root.paneWidth
        height: parent.height

        Item {
            id: paneContent
            anchors.fill: parent
            anchors.rightMargin: 1
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#E0E0E0"
        }
    }

    NavigatorView {
        objectName: "pageArea"
        x: pane.width
        width: parent.width - pane.width
        height: parent.height
        navigator: Navigator {
            id: pageNavigator
            inner: true
            initialRoute: "/default"
        }
    }
}
