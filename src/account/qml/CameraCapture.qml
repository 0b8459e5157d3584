import QtQuick
import QtMultimedia
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The camera capture screen: the live picture and a button that takes one photo.
// Closes with the photo's file path, or nothing when cancelled.
Rectangle {
    id: root

    readonly property bool hasCamera: devices.videoInputs.length > 0

    color: "black"

    // Before the first Multimedia item: GStreamer is prepared first.
    MediaSetup {}

    MediaDevices { id: devices }

    CaptureSession {
        camera: Camera {
            active: root.hasCamera
        }
        imageCapture: ImageCapture {
            id: capture
            onImageSaved: (requestId, path) => AppRouter.pop(path)
        }
        videoOutput: output
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        anchors.bottomMargin: Units.u(140)
        visible: root.hasCamera
    }

    Text {
        anchors.centerIn: parent
        visible: !root.hasCamera
        text: L.lg("No camera found")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(28)
        color: "white"
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.u(40)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Units.u(60)
        SmallButton {
            text: L.lg("Cancel")
            bgColor: "#555555"
            onTap: AppRouter.pop()
        }
        SmallButton {
            text: L.lg("Camera")
            disable: !root.hasCamera || !capture.readyForCapture
            onTap: capture.captureToFile(Account.capturePath())
        }
    }
}
