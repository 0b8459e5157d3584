import QtQuick
import Kavrel.Shell
import Kavrel.Core

// The hairline between the rows of a CardBox, inset by 30 du on both sides.
Item {
    implicitHeight: 0.5
    width: parent ? parent.width : 0
    height: 0.5

    Rectangle {
        x: Units.u(30)
        width: parent.width - Units.u(60)
        height: 0.5
        color: Theme.divider
    }
}
