pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The page bar of the account pages: back button, the title, and an optional small
// button at the trailing end ("Done").
VymNavigationBar {
    id: bar

    property string title
    property string actionText
    signal action()

    width: parent ? parent.width : implicitWidth
    implicitHeight: 52
    showBorder: false
    backgroundColor: Theme.pageBackground
    middle: Component {
        Text {
            objectName: "pageTitle"
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Units.u(Theme.titleLarge.size)
            color: Theme.titleLarge.color
        }
    }
    trailing: bar.actionText !== "" ? actionButton : null

    Component {
        id: actionButton
        SmallButton {
            objectName: "barAction"
            text: bar.actionText
            onTap: bar.action()
        }
    }
}
