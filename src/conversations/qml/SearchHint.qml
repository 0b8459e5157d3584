import QtQuick
import Kavrel.Core

// The empty view of a search page: "No data found" once there is a keyword, the page's
// own hint before.
Text {
    property string keyword
    property string hint

    objectName: "searchHint"
    text: keyword !== "" ? L.lg("No data found") : L.lg(hint)
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    color: Theme.bodyLarge.color
    font.pixelSize: Units.u(Theme.bodyLarge.size)
    font.weight: Theme.bodyLarge.weight
}
