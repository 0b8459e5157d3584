import QtQuick

// Shows an item that the owner's user declared in its own file (an item slot, where a
// Component slot would build the item out of its creation context). Sized as a Loader
// sizes: to the item, or, with fill, the item to the slot's width (fillHeight: height).
// Given a component instead, the slot makes the item itself (while active), in the
// component's own context: Qt 6.4 refuses to build a component of a "ComponentBehavior:
// Bound" file from a Loader, so such files show their parts through this.
Item {
    id: slot

    property Item item: null
    property Component component: null
    property bool active: true
    property bool fill: false
    property bool fillHeight: false
    property Item _shown: null
    property Item _made: null
    property bool _complete: false

    // The item made from component is in place.
    signal loaded()

    visible: !!item
    implicitWidth: item ? (fill ? item.implicitWidth : item.width) : 0
    implicitHeight: item ? (fillHeight ? item.implicitHeight : item.height) : 0

    function _show() {
        if (slot._shown && slot._shown !== slot.item)
            slot._shown.parent = null
        slot._shown = slot.item
        if (!slot.item)
            return
        slot.item.parent = slot
        if (slot.fill)
            slot.item.width = Qt.binding(function () { return slot.width })
        if (slot.fillHeight)
            slot.item.height = Qt.binding(function () { return slot.height })
    }

    function _make() {
        const old = slot._made
        slot._made = null
        if (old) {
            if (slot.item === old)
                slot.item = null
            old.destroy()
        }
        if (!slot.component || !slot.active)
            return
        slot._made = slot.component.createObject(slot)
        slot.item = slot._made
        if (slot._made)
            slot.loaded()
    }

    onItemChanged: _show()
    onComponentChanged: if (slot._complete) _make()
    onActiveChanged: if (slot._complete) _make()
    Component.onCompleted: {
        slot._complete = true
        if (slot.component)
            _make()
        else
            _show()
    }
}
