import QtQuick
import QtQuick.Controls
import Kavrel.Shell

// A list row with a switch showing `value`. Only the switch reacts: a flip calls
// changed(newValue) and the switch keeps showing whatever `value` the caller passes.
ListCell {
    id: root

    property bool value: false
    signal changed(bool value)

    goNext: false
    enableHover: false
    trailing: Switch {
        objectName: "listSwitch"
        checked: root.value
        onToggled: {
            const wanted = checked
            checked = Qt.binding(function () { return root.value })
            root.changed(wanted)
        }
    }
}
