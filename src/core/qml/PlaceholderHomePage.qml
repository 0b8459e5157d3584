import QtQuick
import Kavrel.Core

// The home frame until the shell lands: a rail, the header, the list pane and the
// page area with its own navigator, where detail pages open.
Rectangle {
    id: home

    property var navEntry: null

    color: Theme.background

    Component.onCompleted: {
        AppWindowListener.initTray()
        AppWindowListener.setDefaultWindowSize()
    }

    Rectangle {
        id: rail
        width: 65
        height: parent.height
        color: "#EEEEEE"
    }

    Rectangle {
        id: header
        anchors.left: rail.right
        anchors.right: parent.right
        height: Units.u(108)
        color: "#F5F5F5"

        MouseArea {
            anchors.fill: parent
            onPressed: AppWindowListener.startDrag()
            onDoubleClicked: AppWindowListener.toggleMaximize()
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: Units.u(20)
            anchors.verticalCenter: parent.verticalCenter
            text: L.lg("Kavrel")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.headlineSmall.size)
            font.weight: Theme.headlineSmall.weight
            color: Theme.text
        }
        WindowButtons {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#EEEEEE"
        }
    }

    Rectangle {
        id: listPane
        anchors.left: rail.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: Units.u(550)
        color: Theme.background

        Text {
            anchors.centerIn: parent
            text: L.lg("Message")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.titleMedium.size)
            color: Theme.secondaryText
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#E0E0E0"
        }
    }

    NavigatorView {
        anchors.left: listPane.right
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        navigator: Navigator {
            inner: true
            initialRoute: "/default"
        }
    }
}
