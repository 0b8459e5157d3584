import QtQuick
import QtTest
import Kavrel.Core

// The loading mask takes every press but those on the window's own buttons, which stay
// usable however long a sign-in holds the mask.
Item {
    id: root
    width: 400
    height: 300

    component Counter: MouseArea {
        property int clicks: 0
        onClicked: clicks++
    }

    Counter { id: page; anchors.fill: parent }
    Row {
        id: buttons
        anchors.top: parent.top
        anchors.right: parent.right
        Counter { id: minimise; objectName: "minimiseButton"; width: 26; height: 26 }
        Counter { id: close; objectName: "closeButton"; width: 26; height: 26 }
    }
    LoadingMask { id: mask; anchors.fill: parent; text: "Signing in" }

    TestCase {
        name: "LoadingMask"
        when: windowShown

        function test_windowButtonsStayUsable() {
            mouseClick(root, 200, 150)
            mouseClick(root, 10, 10)
            compare(page.clicks, 0)
            mouseClick(root, root.width - 13, 13)
            compare(close.clicks, 1)
            mouseClick(root, root.width - 39, 13)
            compare(minimise.clicks, 1)
            compare(page.clicks, 0)
            // Hidden buttons do not open a hole in the mask.
            buttons.visible = false
            mouseClick(root, root.width - 13, 13)
            compare(page.clicks, 0)
            buttons.visible = true
        }
    }
}
