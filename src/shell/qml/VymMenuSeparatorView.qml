import QtQuick
import Kavrel.Shell

// A separator of a menu card: a plain line, a titled divider (vertical menus), or in a
// horizontal menu a horizontal line when wider than thick and an upright line otherwise.
Item {
    id: root

    property var entry
    property bool vertical: true

    readonly property color _lineColor: entry && entry.hasColor ? entry.color : "#EEEEEE"
    readonly property real _w: entry && entry.width > 0 ? entry.width : -1
    readonly property real _h: entry && entry.height > 0 ? entry.height : -1
    readonly property bool _titled: vertical && !!(entry && entry.text)
    readonly property bool _flat: !vertical && _w > 0 && _h > 0 && _w > _h

    implicitWidth: vertical ? (_titled ? title.implicitWidth + 20 : Math.max(_w, 0))
                            : (_flat ? _w : (_w > 0 ? _w : 1) + 20)
    implicitHeight: vertical ? (_titled ? Math.max(title.implicitHeight, _lineH) : _lineH) + 10
                             : (_flat ? _h + 10 : (_h > 0 ? _h : 20))
    readonly property real _lineH: _h > 0 ? _h : 1

    // Vertical, untitled: a line across the column (or `width` long).
    Rectangle {
        visible: root.vertical && !root._titled
        y: 5
        width: root._w > 0 ? root._w : root.width
        height: root._lineH
        color: root._lineColor
    }

    // Vertical, titled: line, text, line.
    Item {
        visible: root._titled
        anchors.fill: parent
        anchors.topMargin: 5
        anchors.bottomMargin: 5
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            x: 0
            width: Math.max(0, (parent.width - title.implicitWidth - 20) / 2)
            height: root._lineH
            color: root._lineColor
        }
        Text {
            id: title
            anchors.centerIn: parent
            text: root._titled ? root.entry.text : ""
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: root.entry && root.entry.hasColor ? root.entry.color : "#9E9E9E"
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            width: Math.max(0, (parent.width - title.implicitWidth - 20) / 2)
            height: root._lineH
            color: root._lineColor
        }
    }

    // Horizontal menus.
    Rectangle {
        visible: !root.vertical
        x: root._flat ? 0 : 10
        y: root._flat ? 5 : 0
        width: root._flat ? root._w : (root._w > 0 ? root._w : 1)
        height: root._flat ? root._h : (root._h > 0 ? root._h : 20)
        color: root._lineColor
    }
}
