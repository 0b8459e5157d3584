pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core

// The bottom sheets of UI.showActionSheet and UI.showCupertinoActionSheet: the
// optional title, the rows in the caller's order, then the cancel row.
Rectangle {
    id: sheet

    property var navEntry: null
    property string title
    property var rows: []
    property string cancelText
    // The cancel button stands apart (the platform-style sheet).
    property bool separateCancel: false

    implicitHeight: column.implicitHeight
    color: Theme.background
    radius: 10

    // Square bottom corners: only the top edge is rounded.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
    }

    component SheetRow: Item {
        id: row
        property string label
        property color textColor: "#000000"
        property real textSize: 18
        signal chosen()

        height: rowText.implicitHeight + 30

        Rectangle {
            anchors.fill: parent
            color: Theme.highlight
            visible: rowArea.pressed
        }
        Text {
            id: rowText
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: row.textSize
            color: row.textColor
        }
        MouseArea {
            id: rowArea
            anchors.fill: parent
            onClicked: row.chosen()
        }
    }

    Column {
        id: column
        width: parent.width

        Item {
            visible: sheet.title !== ""
            width: parent.width
            height: visible ? titleText.implicitHeight + 30 : 0
            Text {
                id: titleText
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.title
                textFormat: Text.PlainText
                font.pixelSize: 18
                color: "#000000"
            }
        }
        Repeater {
            model: sheet.rows
            delegate: Column {
                id: rowBox
                required property var modelData
                required property int index
                width: column.width

                Rectangle {
                    visible: rowBox.index > 0 || sheet.title !== ""
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
                SheetRow {
                    width: rowBox.width
                    label: rowBox.modelData.title
                    textColor: rowBox.modelData.titleColor || "#000000"
                    textSize: rowBox.modelData.titlePixelSize || 18
                    onChosen: sheet.navEntry.trigger("row", rowBox.index)
                }
            }
        }
        Rectangle {
            width: parent.width
            height: sheet.separateCancel ? 8 : 1
            color: sheet.separateCancel ? Theme.pageBackground : Theme.divider
        }
        SheetRow {
            width: column.width
            label: sheet.cancelText
            textColor: "#E53935"
            onChosen: sheet.navEntry.trigger("cancel", undefined)
        }
    }
}
