import QtQuick
import Kavrel.Core

// One section of the combined search, absent while it has no rows: a white block 30 units
// below the one before, its heading, a row per item and the link to the full search.
Column {
    id: section

    property string heading
    property var rows: []
    property Component delegate: null
    property string moreText

    signal more()

    visible: rows.length > 0
    topPadding: Units.u(30)

    SearchHeading {
        width: section.width
        text: section.heading
    }
    Repeater {
        model: section.rows
        delegate: section.delegate
    }
    Rectangle {
        objectName: "searchMore"
        width: section.width
        height: Units.u(90)
        color: Theme.background
        Text {
            objectName: "searchMoreText"
            x: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            text: section.moreText
            textFormat: Text.PlainText
            font.pixelSize: Units.u(26)
            color: "#448AFF"
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: section.more() }
    }
}
