import QtQuick
import Kavrel.Core

// The thin divider under a search result row, inset by 30 units.
Item {
    height: 1
    Rectangle { x: Units.u(30); width: parent.width - Units.u(30); height: 1; color: Theme.divider }
}
