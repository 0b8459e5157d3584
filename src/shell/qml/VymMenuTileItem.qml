import QtQuick
import Kavrel.Shell

// One tile of a horizontal menu: picture over text, the text scaled down to fit.
HoverBg {
    id: tile

    property var entry
    property var menu

    color: "#FFFFFF"
    highlightColor: "#F5F5F5"
    // The entry's own padding per side, else the menu's default.
    padding: ({
        left: _side(entry ? entry.leftPadding : -1, 10),
        top: _side(entry ? entry.topPadding : -1, 10),
        right: _side(entry ? entry.rightPadding : -1, 10),
        bottom: _side(entry ? entry.bottomPadding : -1, 10)
    })
    function _side(v, fallback) { return v !== undefined && v >= 0 ? v : fallback }

    property bool _lit: false
    readonly property color currentTextColor: _lit ? menu.hoverTextColor : menu.textColor
    readonly property real _inner: menu.itemWidth - _pad.left - _pad.right

    implicitWidth: menu.itemWidth
    onHover: _lit = true
    onUnHover: _lit = false
    onTap: menu.choose(entry)

    Column {
        width: tile._inner
        spacing: 10

        VymMenuPicture {
            anchors.horizontalCenter: parent.horizontalCenter
            entry: tile.entry
            iconSize: tile.menu.iconSize
            color: tile.currentTextColor
        }
        Item {
            visible: !!(tile.entry && tile.entry.text)
            width: parent.width
            height: label.implicitHeight * label.scale
            Text {
                id: label
                anchors.centerIn: parent
                text: tile.entry && tile.entry.text ? tile.entry.text : ""
                textFormat: Text.PlainText
                font.pixelSize: tile.menu.fontSize
                color: tile.currentTextColor
                scale: implicitWidth > 0 ? Math.min(1, tile._inner / implicitWidth) : 1
            }
        }
    }
}
