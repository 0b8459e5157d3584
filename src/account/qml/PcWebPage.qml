import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The address it was given, as text.
Rectangle {
    id: page
    objectName: "PcWebPage"

    property var navEntry: null
    property string url

    color: "white"

    VymNavigationBar {
        id: bar
        width: parent.width
    }
    Text {
        objectName: "pcWebUrl"
        anchors.top: bar.bottom
        anchors.margins: Units.u(Global.pagePadding)
        anchors.left: parent.left
        anchors.right: parent.right
        text: page.url
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: "#222222"
    }
}
