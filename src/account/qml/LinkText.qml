import QtQuick
import Kavrel.Core

// A tappable text in the form's link style. Tab reaches it; Space, Enter or Return taps it.
Text {
    id: root

    property color normalColor: Theme.primary

    signal tap()

    activeFocusOnTab: true
    font.underline: activeFocus
    Keys.onSpacePressed: root.tap()
    Keys.onReturnPressed: root.tap()
    Keys.onEnterPressed: root.tap()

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
