import QtQuick
import Kavrel.Core

// The thin line under a form field.
Rectangle {
    width: parent ? parent.width : 0
    height: Math.max(1, Units.u(Theme.dividerThickness * 2))
    color: Theme.divider
}
