import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The menu card as the application shows it: its sizes and colours, and in the tile
// layout a row divider after every fifth entry followed by more. The caller's list is
// never changed, so a card built again from it shows the same dividers.
VymMenuWidget {
    id: root

    anchorSize: Qt.size(0, Units.u(36))
    menuType: VymMenuType.Horizontal
    position: VymMenuPosition.Top
    margin: Units.u(20)
    fontSize: Units.u(26)
    iconSize: Units.u(42)
    padding: Units.u(10)
    maxWidth: Units.u(625)
    itemWidth: Units.u(125)
    textColor: "#222222"
    hoverTextColor: "#222222"

    displayEntries: menuType === VymMenuType.Horizontal ? _withRowDividers(entries) : entries

    readonly property var _rowDivider: ({
        isSeparator: true, hasColor: true, color: "#F5F5F5",
        width: Units.u(625), height: 1, text: ""
    })

    function _withRowDividers(list) {
        if (!list)
            return []
        const out = []
        const order = MenuGeometry.tileSequence(list.length)
        for (let i = 0; i < order.length; ++i)
            out.push(order[i] < 0 ? _rowDivider : list[order[i]])
        return out
    }
}
