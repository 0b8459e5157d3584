import QtQuick

// Shows an item that the owner's user declared in its own file (an item slot, where a
// Component slot would build the item out of its creation context). Sized as a Loader
// sizes: to the item, or, with fill, the item to the slot's width.
Item {
    id: slot

    property Item item: null
    property bool fill: false
    property Item _shown: null

    visible: !!item
    implicitWidth: item ? (fill ? item.implicitWidth : item.width) : 0
    implicitHeight: item ? item.height : 0

    function _show() {
        if (slot._shown && slot._shown !== slot.item)
            slot._shown.parent = null
        slot._shown = slot.item
        if (!slot.item)
            return
        slot.item.parent = slot
        if (slot.fill)
            slot.item.width = Qt.binding(function () { return slot.width })
    }

    onItemChanged: _show()
    Component.onCompleted: _show()
}
