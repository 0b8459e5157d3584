import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A label of data with the keyword's occurrences in the primary colour; plain text, so
// nothing in it is read as markup. At most maxLines lines are shown.
TextEdit {
    id: root

    property string keyword
    property int maxLines: 1

    textFormat: TextEdit.PlainText
    readOnly: true
    enabled: false // a label: the row under it takes the pointer
    selectByMouse: false
    activeFocusOnPress: false
    wrapMode: TextEdit.Wrap
    clip: true
    height: Math.min(contentHeight, metrics.lineSpacing * maxLines)
    font.pixelSize: Units.u(Theme.bodyMedium.size)
    color: Theme.bodyMedium.color

    FontMetrics {
        id: metrics
        font: root.font
    }
    KeywordHighlighter {
        textDocument: root.textDocument
        keyword: root.keyword
        color: Theme.primary
    }
}
