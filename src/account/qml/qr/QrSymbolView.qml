import QtQuick
import Kavrel.Core
import Kavrel.Account

// A QR symbol of `text`, or a plain message in its place when the text cannot be one.
Item {
    id: root

    property alias text: symbol.text
    readonly property bool valid: symbol.valid

    QrSymbol {
        id: symbol
        objectName: "qrSymbol"
        anchors.fill: parent
        visible: valid
    }

    Text {
        objectName: "qrError"
        anchors.fill: parent
        anchors.margins: Units.u(30)
        visible: !symbol.valid
        text: L.lg("Operation error occurred")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Units.u(28)
        color: Theme.secondaryText
    }
}
