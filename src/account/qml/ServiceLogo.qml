import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A service's picture from the network, or the given placeholder when it has none or
// it fails to load.
Rectangle {
    id: root

    property string source
    property string placeholder: "assets/images/mini_program.png"

    color: "#F2F2F2"
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        source: root.source !== "" ? ImageSource.url(root.source) : ""
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        visible: status === Image.Ready
    }
    Image {
        objectName: "logoPlaceholder"
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        source: ImageSource.url(root.placeholder)
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
    }
}
