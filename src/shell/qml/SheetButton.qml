import QtQuick
import Kavrel.Shell

// A 48 x 48 grey rounded button with its picture, made to stand in a share item.
VymButtonWidget {
    id: root

    property string image

    implicitWidth: 48
    implicitHeight: 48
    radius: 10
    color: Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 50 / 255)
    pressColor: Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 100 / 255)

    Item {
        width: root.width
        height: root.height
        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            source: ImageSource.url(root.image)
            sourceSize: Qt.size(48, 48)
            fillMode: Image.PreserveAspectFit
        }
    }
}
