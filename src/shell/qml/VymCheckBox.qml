import QtQuick
import Kavrel.Shell
import Kavrel.Core

// A round check image before a row. The row's child never receives pointer events:
// a tap anywhere on the row calls onTap; the caller flips its value and rebuilds.
Item {
    id: root

    default property alias content: childBox.data
    property bool checked: false
    property var margin: 0
    property var iconMargin: 0
    // Qt.AlignVCenter (the pickers) or Qt.AlignTop (messages in multi-select).
    property int crossAxisAlignment: Qt.AlignVCenter

    signal tap()

    readonly property var _m: Insets.of(margin)
    readonly property var _im: Insets.of(iconMargin)
    readonly property real _iconBox: Units.u(36) + _im.top + _im.bottom
    readonly property real _rowHeight: Math.max(_iconBox, childBox.childrenRect.height)

    implicitWidth: _m.left + _im.left + Units.u(36) + _im.right + childBox.childrenRect.width + _m.right
    implicitHeight: _m.top + _rowHeight + _m.bottom

    Image {
        id: icon
        x: root._m.left + root._im.left
        y: root._m.top + root._im.top
           + (root.crossAxisAlignment === Qt.AlignTop ? 0 : (root._rowHeight - root._iconBox) / 2)
        width: Units.u(36)
        height: Units.u(36)
        sourceSize: Qt.size(width * 2, height * 2)
        source: ImageSource.url("assets/images/radio_" + (root.checked ? "1" : "0") + ".png")
        fillMode: Image.PreserveAspectFit
    }

    Item {
        id: childBox
        x: icon.x + icon.width + root._im.right
        y: root._m.top + (root.crossAxisAlignment === Qt.AlignTop
                          ? 0 : (root._rowHeight - childrenRect.height) / 2)
        width: Math.max(0, root.width - x - root._m.right)
        height: childrenRect.height
    }

    // Above the child, so nothing inside it reacts on its own.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tap()
    }
}
