import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// Any text as a QR code, in a popup that closes when the user taps outside.
Item {
    id: popup
    objectName: "MakeQrPage"

    property var navEntry: null
    property string text

    implicitWidth: box.width
    implicitHeight: box.height + Units.u(60) + buttons.height

    Rectangle {
        id: box
        width: region.width
        height: region.height
        radius: Units.u(30)
        color: "white"

        // What "Save Picture" writes.
        Rectangle {
            id: region
            objectName: "qrCaptureRegion"
            width: Units.u(550)
            height: Units.u(550)
            radius: Units.u(30)
            color: "white"

            QrSymbolView {
                id: symbol
                anchors.fill: parent
                anchors.margins: Units.u(30)
                text: popup.text
            }
        }
    }

    Row {
        id: buttons
        anchors.top: box.bottom
        anchors.topMargin: Units.u(60)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Units.u(50)

        SmallButton {
            objectName: "saveButton"
            text: L.lg("Save Picture")
            disable: !symbol.valid
            onTap: if (symbol.valid) QrPicture.save(region)
        }
        SmallButton {
            objectName: "closeButton"
            text: L.lg("Close")
            bgColor: Theme.danger
            onTap: if (popup.navEntry) popup.navEntry.close(undefined)
        }
    }
}
