import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The rounded search field, prefilled once with `keyword`; with `showCancel` a "Cancel"
// closes the current page of the nearest navigator (nothing when it has none to close).
Item {
    id: root

    property bool autofocus: false
    property color bgColor: "white"
    property string hintText: L.lg("Search")
    property real iconSize: 18
    property string keyword
    property bool showCancel: true
    property var margin: showCancel ? ({ left: 0, top: 0, right: 15, bottom: 0 }) : 0
    property var outMargin: ({ left: 15, top: 10, right: 15, bottom: 10 })
    property var padding: 10
    property real radius: 5

    readonly property alias field: input
    signal changed(string text)
    signal submitted(string text)
    signal cancelled()

    readonly property var _m: Insets.of(margin)
    readonly property var _om: Insets.of(outMargin)
    readonly property var _p: Insets.of(padding)

    implicitWidth: 300
    implicitHeight: _om.top + _m.top + _p.top + input.implicitHeight + _p.bottom + _m.bottom + _om.bottom

    Rectangle {
        id: box
        x: root._om.left + root._m.left
        y: root._om.top + root._m.top
        width: root.width - root._om.left - root._om.right - root._m.left - root._m.right
               - (cancel.visible ? cancel.width : 0)
        height: input.implicitHeight + root._p.top + root._p.bottom
        color: root.bgColor
        radius: root.radius

        InputField {
            id: input
            x: root._p.left
            y: root._p.top
            width: parent.width - root._p.left - root._p.right
            hintText: root.hintText
            text: root.keyword
            autofocus: root.autofocus
            icon: Image {
                width: root.iconSize
                height: root.iconSize
                source: ImageSource.url("assets/images/search.png")
                sourceSize: Qt.size(width * 2, height * 2)
                fillMode: Image.PreserveAspectFit
            }
            onChanged: function (text) { root.changed(text) }
            onSubmitted: function (text) { root.submitted(text) }
        }
    }

    Text {
        id: cancel
        objectName: "cancelButton"
        visible: root.showCancel
        anchors.right: parent.right
        anchors.rightMargin: root._om.right
        anchors.verticalCenter: box.verticalCenter
        text: L.lg("Cancel")
        textFormat: Text.PlainText
        color: "#448AFF"
        font.pixelSize: 14
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                root.cancelled()
                ShellNavigation.maybePop(root)
            }
        }
    }
}
