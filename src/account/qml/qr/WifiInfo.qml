import QtQuick
import Kavrel.Core

// The network of a scanned WiFi code, as two rows in the join dialog.
Grid {
    id: table

    property string name
    property string password

    columns: 2
    columnSpacing: 8
    rowSpacing: 6
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

    Text {
        text: L.lg("WiFi name") + ":"
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: Theme.secondaryText
    }
    Text {
        objectName: "wifiName"
        width: Math.min(implicitWidth, 180)
        text: table.name
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        font.pixelSize: 15
        color: Theme.text
    }
    Text {
        text: L.lg("WiFi password") + ":"
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: Theme.secondaryText
    }
    Text {
        objectName: "wifiPassword"
        width: Math.min(implicitWidth, 180)
        text: table.password
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        font.pixelSize: 15
        color: Theme.text
    }
}
