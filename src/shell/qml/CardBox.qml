import QtQuick
import Kavrel.Shell
import Kavrel.Core

// The rounded card of the settings-style pages, with the page margins around it.
Item {
    id: root

    default property alias content: column.data
    readonly property real _side: Units.u(Global.pagePadding)

    implicitWidth: column.implicitWidth + 2 * _side
    implicitHeight: column.implicitHeight + Units.u(60) + Units.u(20)

    Rectangle {
        x: root._side
        y: Units.u(10)
        width: root.width - 2 * root._side
        height: root.height - Units.u(20)
        radius: Units.u(30)
        color: Theme.pageBackground

        Column {
            id: column
            y: Units.u(30)
            width: parent.width
        }
    }
}
