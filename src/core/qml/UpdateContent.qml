import QtQuick
import Kavrel.Core

// The body of the update offer: version and build, then what changed.
Column {
    id: content

    property string version
    property string build
    property string text

    padding: Units.u(30)
    spacing: Units.u(15)

    Text {
        width: content.width - 2 * content.padding
        text: L.lg("Version") + ": " + content.version + "(" + content.build + ")"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Units.u(28)
        color: Theme.text
    }
    Text {
        width: content.width - 2 * content.padding
        text: L.lg("Update content") + ":\n" + content.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Units.u(28)
        color: Theme.text
    }
}
