import QtQuick
import Kavrel.Shell
import Kavrel.Core

// A text folded to `maxLines` lines, with an "Expand" / "Fold" link when it is longer.
Column {
    id: root

    property string text
    property int maxLines: 5
    property color color: "#999999"
    property real pixelSize: Units.u(26)
    property color linkColor: "#5396FD"
    property bool expanded: false

    spacing: Units.u(6)

    Text {
        id: body
        width: root.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.color
        font.pixelSize: root.pixelSize
        maximumLineCount: root.expanded ? 100000 : root.maxLines
        elide: Text.ElideRight
    }
    // Measures the whole text to know whether folding hides anything.
    Text {
        id: probe
        visible: false
        width: root.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: root.pixelSize
    }
    Text {
        visible: probe.lineCount > root.maxLines
        text: root.expanded ? L.lg("Fold") : L.lg("Expand")
        textFormat: Text.PlainText
        color: root.linkColor
        font.pixelSize: root.pixelSize
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.expanded = !root.expanded
        }
    }
}
