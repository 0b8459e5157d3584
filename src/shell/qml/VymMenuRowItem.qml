import QtQuick
import Kavrel.Shell

// One row of a vertical menu: picture, then the text 10 px to its right.
HoverBg {
    id: row

    property var entry
    property var menu

    color: "#FFFFFF"
    highlightColor: "#F5F5F5"
    // The entry's own padding per side, else the menu's default.
    padding: ({
        left: _side(entry ? entry.leftPadding : -1, 20),
        top: _side(entry ? entry.topPadding : -1, 10),
        right: _side(entry ? entry.rightPadding : -1, 20),
        bottom: _side(entry ? entry.bottomPadding : -1, 10)
    })
    function _side(v, fallback) { return v !== undefined && v >= 0 ? v : fallback }

    // The text colour follows the highlight from its onHover to its onUnHover.
    property bool _lit: false
    readonly property color currentTextColor: _lit ? menu.hoverTextColor : menu.textColor

    onHover: _lit = true
    onUnHover: _lit = false
    onTap: menu.choose(entry)

    Row {
        spacing: 10

        VymMenuPicture {
            id: picture
            anchors.verticalCenter: parent.verticalCenter
            entry: row.entry
            iconSize: row.menu.iconSize
            color: row.currentTextColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: !!(row.entry && row.entry.text)
            text: row.entry && row.entry.text ? row.entry.text : ""
            textFormat: Text.PlainText
            font.pixelSize: row.menu.fontSize
            color: row.currentTextColor
        }
    }
}
