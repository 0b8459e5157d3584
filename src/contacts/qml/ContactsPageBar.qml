import QtQuick
import Kavrel.Core

// The contacts pages' bar: a back arrow (or a left text) on the left, the title centred
// and an optional part on the right (trailing: the items placed there).
Rectangle {
    id: bar

    property string title
    property var navEntry: null
    property string leftText
    property alias trailing: trailingSlot.data
    property bool showBorder: false
    readonly property bool canGoBack: !!navEntry && !!navEntry.navigator && navEntry.navigator.depth > 1

    signal leftTapped()

    implicitHeight: Units.u(100)
    color: "transparent"

    Text {
        objectName: "barLeft"
        visible: bar.leftText !== "" || bar.canGoBack
        anchors.verticalCenter: parent.verticalCenter
        x: Units.u(30)
        text: bar.leftText !== "" ? bar.leftText : "\u2039"
        textFormat: Text.PlainText
        font.pixelSize: bar.leftText !== "" ? Units.u(30) : Units.u(56)
        color: Theme.text
        MouseArea {
            anchors.fill: parent
            anchors.margins: -Units.u(10)
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (bar.leftText !== "")
                    bar.leftTapped()
                else if (bar.navEntry)
                    bar.navEntry.close(undefined)
            }
        }
    }
    Text {
        objectName: "barTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - Units.u(300))
        text: bar.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Units.u(32)
        font.bold: true
        color: Theme.text
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: Units.u(30)
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Rectangle {
        visible: bar.showBorder
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
