import QtQuick
import Kavrel.Core

// A tappable text in the form's link style.
Text {
    id: root

    property color normalColor: Theme.primary

    signal tap()

    textFormat: Text.PlainText
    font.pixelSize: Units.u(24)
    color: normalColor

    MouseArea {
        anchors.fill: parent
        anchors.margins: -Units.u(8)
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tap()
    }
}
