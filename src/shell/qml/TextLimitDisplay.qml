import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A text folded to `maxLines` lines at the width it first gets: the cut text, "...", a
// blank and the expand label, filling exactly those lines; a tap on the label shows the
// whole text and the fold label. With `maxLines` 0 or less, the whole text and no label.
Item {
    id: root

    property string text
    property int maxLines: 5
    property color color: "#838383"
    property real pixelSize: Units.u(26)
    property color labelColor: "#5396FD"
    property string expandLabel: L.lg("Expand")
    property string foldLabel: L.lg("Fold")

    property bool unfolded: false
    property bool overflows: false
    property string foldedText: text
    readonly property string label: !overflows || maxLines <= 0 ? "" : " " + (unfolded ? foldLabel : expandLabel)
    readonly property string shown: (maxLines <= 0 || unfolded ? text : foldedText) + label

    implicitHeight: edit.implicitHeight

    function measure() {
        foldedText = text
        if (maxLines <= 0)
            return
        const r = TextFolder.fold(text, edit.font, edit.width, maxLines, "... " + expandLabel)
        overflows = r.overflows
        foldedText = r.folded
    }

    // Measured once laid out, and again when the text changes (a timer, so nothing runs
    // after the view is gone).
    onTextChanged: measureLater.restart()
    Component.onCompleted: measureLater.restart()
    Timer {
        id: measureLater
        interval: 0
        onTriggered: root.measure()
    }

    TextEdit {
        id: edit
        objectName: "limitText"
        width: root.width
        readOnly: true
        selectByMouse: false
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        text: root.shown
        color: root.color
        font.pixelSize: root.pixelSize

        TailHighlighter {
            document: edit.textDocument
            length: root.label.length
            color: root.labelColor
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            readonly property int labelStart: root.shown.length - root.label.length
            cursorShape: root.label !== "" && edit.positionAt(mouseX, mouseY) >= labelStart ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: function (mouse) {
                if (root.label !== "" && edit.positionAt(mouse.x, mouse.y) >= labelStart)
                    root.unfolded = !root.unfolded
            }
        }
    }
}
