import QtQuick
import QtQuick.Controls
import Kavrel.Core

// The root window. Pages are added to it as their subsystems land.
ApplicationWindow {
    id: window
    width: 500
    height: 500
    visible: true
    title: L.lg("Kavrel")
    color: Theme.background
    flags: Qt.Window | Qt.FramelessWindowHint

    Label {
        anchors.centerIn: parent
        text: L.lg("Kavrel")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(48)
        color: Theme.text
    }
}
