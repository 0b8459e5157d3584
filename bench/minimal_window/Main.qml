import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    width: 500
    height: 500
    visible: true
    title: "Minimal"

    Label {
        anchors.centerIn: parent
        text: "Minimal"
    }
}
