import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The square cut of a new avatar: the picture with the part that is kept framed.
// Closes with true for "Done", nothing for "Cancel".
Rectangle {
    id: root

    // A local file path.
    property string source

    color: "#111111"

    Image {
        id: picture
        anchors.fill: parent
        anchors.margins: Units.u(40)
        anchors.bottomMargin: Units.u(140)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        autoTransform: true
        source: root.source !== "" ? "file://" + root.source : ""
    }

    // The kept square: centred, as wide as the shorter side of the picture.
    Rectangle {
        readonly property real side: Math.min(picture.paintedWidth, picture.paintedHeight)
        visible: picture.status === Image.Ready
        x: picture.x + (picture.width - side) / 2
        y: picture.y + (picture.height - side) / 2
        width: side
        height: side
        color: "transparent"
        border.color: "white"
        border.width: 2
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.u(40)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Units.u(60)
        SmallButton {
            objectName: "cropCancel"
            text: L.lg("Cancel")
            bgColor: "#555555"
            onTap: AppRouter.pop()
        }
        SmallButton {
            objectName: "cropDone"
            text: L.lg("Done")
            disable: picture.status !== Image.Ready
            onTap: AppRouter.pop(true)
        }
    }
}
