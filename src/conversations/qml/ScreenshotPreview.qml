import QtQuick
import Kavrel.Core
import Kavrel.Conversations

// The screenshot in the confirmation: 300 wide with 20 above and below.
Item {
    id: root

    property var navEntry: null
    property string pageName
    property var png

    objectName: "screenshotPreview"
    implicitWidth: Units.u(300)
    width: parent ? parent.width : implicitWidth
    height: picture.height + Units.u(40)

    PngPreview {
        id: picture
        objectName: "screenshotPicture"
        y: Units.u(20)
        anchors.horizontalCenter: parent.horizontalCenter
        width: Units.u(300)
        height: aspect > 0 ? width * aspect : Units.u(200)
        png: root.png
    }
}
