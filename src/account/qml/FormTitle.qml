import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A bold page title over the translucent blue marker bar (login, password recovery).
TextLinePainter {
    id: root

    property string text

    strokeWidth: 9
    color: "#441D9BF0"
    offset: Qt.point(0, 1)

    Text {
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: Units.u(44)
        font.bold: true
        color: Theme.text
    }
}
