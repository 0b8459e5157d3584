import QtQuick
import Kavrel.Core

// The login page until the session pages land: the login window size, the name and
// the window buttons.
Rectangle {
    id: page

    property var navEntry: null

    color: Theme.background

    // The registration and recovery pages resize the window; coming back restores it.
    function didPopNext() {
        AppWindowListener.setLoginWindowSize()
    }

    Component.onCompleted: {
        AppWindowListener.setLoginWindowSize()
        Global.routeObserverSubscribe(page)
    }
    Component.onDestruction: Global.routeObserverUnSubscribe(page)

    MouseArea {
        anchors.fill: parent
        onPressed: AppWindowListener.startDrag()
    }

    WindowButtons {
        anchors.top: parent.top
        anchors.right: parent.right
    }

    Column {
        anchors.centerIn: parent
        spacing: Units.u(30)

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("Kavrel")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.headlineLarge.size) * 1.5
            font.weight: Theme.headlineLarge.weight
            color: Theme.primary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("Login")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.titleMedium.size)
            color: Theme.text
        }
    }
}
