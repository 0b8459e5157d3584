import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// A white card of the account forms: a label above one field.
Rectangle {
    id: card

    property string label
    default property alias content: holder.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 2 * Units.u(24)
    radius: Units.u(16)
    color: Theme.background

    Column {
        id: column
        x: Units.u(30)
        y: Units.u(24)
        width: parent.width - 2 * Units.u(30)
        spacing: Units.u(14)
        Text {
            visible: card.label !== ""
            text: card.label
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.titleSmall.size)
            color: Theme.secondaryText
        }
        Item {
            id: holder
            width: parent.width
            implicitHeight: childrenRect.height
        }
    }
}
