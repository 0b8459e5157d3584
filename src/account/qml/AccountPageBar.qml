import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The page bar of the registration and password-recovery pages: the back button and
// the window buttons, no bottom border; the window moves by the bar.
Item {
    id: root

    width: parent ? parent.width : implicitWidth
    implicitHeight: bar.implicitHeight

    MouseArea {
        anchors.fill: parent
        onPressed: AppWindowListener.startDrag()
    }

    VymNavigationBar {
        id: bar
        anchors.fill: parent
        showBorder: false
        backgroundColor: "transparent"
        trailing: Component { PcControlBar {} }
    }
}
