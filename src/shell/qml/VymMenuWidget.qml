pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// One menu card over the full window: placed beside its anchor with its arrow, flipped
// and held inside the window. Lengths are logical pixels.
Item {
    id: root

    // The menu description.
    property var entries: []
    property point anchorOffset: Qt.point(0, 0)
    property size anchorSize: Qt.size(0, 0)
    property int position: VymMenuPosition.Top
    property var margin: 0
    property var padding: 10
    property int menuType: VymMenuType.Vertical
    property real fontSize: 13
    property real iconSize: 17
    property color textColor: "#222222"
    property color hoverTextColor: "#222222"
    property real maxWidth: 500
    property real itemWidth: 100
    property var safeArea: 0

    // What the card shows; a context menu adds its row dividers here.
    property var displayEntries: entries

    readonly property bool vertical: menuType === VymMenuType.Vertical
    readonly property var _pad: Insets.of(padding)
    readonly property bool _hasContent: !!displayEntries && displayEntries.length > 0
    readonly property var placement: MenuGeometry.place(position, anchorOffset, anchorSize,
                                                        Qt.size(width, height),
                                                        Qt.size(card.width, card.height),
                                                        margin, safeArea)
    readonly property int usedPosition: placement.position
    readonly property rect cardRect: Qt.rect(card.x, card.y, card.width, card.height)

    // Runs the entry's action, then closes the open menu.
    function choose(entry) {
        if (entry && typeof entry.trigger === "function")
            entry.trigger()
        VymMenuSlot.hideVymMenu()
    }

    function _record() {
        if (!_hasContent) {
            VymMenuSlot.menuRect = Qt.rect(0, 0, 0, 0)
            return
        }
        const p = root.mapToItem(null, card.x, card.y)
        VymMenuSlot.menuRect = Qt.rect(p.x, p.y, card.width, card.height)
    }
    onCardRectChanged: _record()
    Component.onCompleted: _record()

    MenuCardShape {
        visible: root._hasContent
        x: card.x - frame
        y: card.y - frame
        width: card.width + 2 * frame
        height: card.height + 2 * frame
        position: root.usedPosition
        arrowShift: root.usedPosition === VymMenuPosition.Top || root.usedPosition === VymMenuPosition.Bottom
                    ? root.placement.arrowShiftX : root.placement.arrowShiftY
    }

    Item {
        id: card
        visible: root._hasContent
        x: root.placement.x
        y: root.placement.y
        width: root._hasContent ? content.width + root._pad.left + root._pad.right : 0
        height: root._hasContent ? content.height + root._pad.top + root._pad.bottom : 0

        ItemSlot {
            id: content
            x: root._pad.left
            y: root._pad.top
            component: root.vertical ? verticalMenu : horizontalMenu
        }
    }

    Component {
        id: verticalMenu
        ColumnLayout {
            spacing: 0
            Repeater {
                model: root.displayEntries
                delegate: ItemSlot {
                    id: rowSlot
                    required property var modelData
                    Layout.fillWidth: true
                    fill: true
                    component: modelData && modelData.isSeparator ? separatorDelegate
                                                                        : (modelData && modelData.view ? modelData.view : rowDelegate)
                    Component {
                        id: rowDelegate
                        VymMenuRowItem { entry: rowSlot.modelData; menu: root }
                    }
                    Component {
                        id: separatorDelegate
                        VymMenuSeparatorView { entry: rowSlot.modelData; vertical: true }
                    }
                }
            }
        }
    }

    Component {
        id: horizontalMenu
        Item {
            id: tiles
            property var flow: ({ x: [], y: [], width: 0, height: 0 })
            width: flow.width
            height: flow.height

            function relayout() {
                const sizes = []
                for (let i = 0; i < repeater.count; ++i) {
                    const it = repeater.itemAt(i)
                    sizes.push(it ? Qt.size(it.implicitWidth, it.implicitHeight) : Qt.size(0, 0))
                }
                flow = MenuGeometry.flow(sizes, root.maxWidth)
            }

            Repeater {
                id: repeater
                model: root.displayEntries
                onItemAdded: Qt.callLater(tiles.relayout)
                onItemRemoved: Qt.callLater(tiles.relayout)
                delegate: ItemSlot {
                    id: tileSlot
                    required property var modelData
                    required property int index
                    x: tiles.flow.x[index] !== undefined ? tiles.flow.x[index] : 0
                    y: tiles.flow.y[index] !== undefined ? tiles.flow.y[index] : 0
                    component: modelData && modelData.isSeparator ? tileSeparator : tileDelegate
                    onImplicitWidthChanged: Qt.callLater(tiles.relayout)
                    onImplicitHeightChanged: Qt.callLater(tiles.relayout)
                    Component {
                        id: tileDelegate
                        VymMenuTileItem { entry: tileSlot.modelData; menu: root }
                    }
                    Component {
                        id: tileSeparator
                        VymMenuSeparatorView { entry: tileSlot.modelData; vertical: false }
                    }
                }
            }
        }
    }
}
