pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// A text message: selectable plain text with its links and user tags in the link colour.
// A tap on a link opens it (web links in the browser, the application's own links through
// their handler); a right click selects the whole text when it has no focus and opens the
// message's text menu.
Item {
    id: root

    property var message: ({})
    property real maxWidth: 300
    property ChatMessageController selectHandle: null

    readonly property string text: message.data !== undefined && message.data !== null ? String(message.data) : ""
    readonly property var spans: MessageText.spans(text)
    readonly property string selectedText: MessageText.selectedOrWhole(text, edit.selectionStart, edit.selectionEnd)

    // Lines the text breaks itself; more lines than these mean it wraps.
    readonly property int _ownLines: (text.match(/\r\n|[\r\n\u2028\u2029]/g) || []).length + 1

    property bool _overLink: false
    // The pointer rests at (x, y) of this item; called by the list, which also calls
    // pointLeft when the pointer leaves it.
    function pointAt(x, y) {
        _overLink = MessageText.spanAt(spans, edit.positionAt(x, y)).kind === "link"
    }
    function pointLeft() { _overLink = false }
    // The row left the view (it may come back with another message).
    function release() {
        _overLink = false
        hideMenu()
        edit.deselect()
        edit.focus = false
    }

    objectName: "linkText"
    // Wrapping text takes the bubble's width; other text no more than it needs. Read from
    // the one layout at the bubble's width: a line that fits breaks the same at any wider width.
    implicitWidth: edit.lineCount > _ownLines ? maxWidth : Math.min(maxWidth, edit.contentWidth + 2)
    implicitHeight: edit.contentHeight
    width: implicitWidth
    height: implicitHeight

    TextEdit {
        id: edit
        objectName: "linkTextEdit"
        width: root.maxWidth
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        cursorVisible: false
        activeFocusOnPress: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: root.text
        color: "#222222"
        selectionColor: Theme.selection
        font.pixelSize: Units.u(28)
        onActiveFocusChanged: if (!activeFocus) deselect()

        SpanHighlighter {
            document: edit.textDocument
            spans: root.spans
            linkColor: "#2440B3"
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        propagateComposedEvents: true
        // The list's one hover handler tells the row part under the pointer (pointAt):
        // a hover area in every row would be visited at every frame of a scroll.
        cursorShape: root._overLink ? Qt.PointingHandCursor : Qt.IBeamCursor
        onPressed: function (mouse) {
            if (mouse.button === Qt.RightButton) {
                if (!edit.activeFocus) {
                    edit.forceActiveFocus()
                    edit.selectAll()
                }
                root.showMenu()
                mouse.accepted = true
                return
            }
            mouse.accepted = false
        }
        onClicked: function (mouse) {
            if (mouse.button !== Qt.LeftButton)
                return
            const span = MessageText.spanAt(root.spans, edit.positionAt(mouse.x, mouse.y))
            if (span.kind === "link")
                MessageText.openLink(String(span.url))
        }
    }

    // The menu is made at its first opening, not for every row of a long list.
    ItemSlot {
        id: menuSlot
        anchors.fill: parent
        active: false
        fill: true
        fillHeight: true
        component: VymPopMenu {
            pressType: PressType.None
            menuType: VymMenuType.Horizontal
            position: VymMenuPosition.Top
            menuBuilder: function () { return root.entries() }
            Component { id: itemComponent; VymMenuItem {} }
            function item(text, image, action) {
                const made = itemComponent.createObject(root, { text: text, image: image, imageSize: Units.u(42) })
                made.tap.connect(action)
                return made
            }
        }
    }

    function showMenu() {
        menuSlot.active = true
        const menu = menuSlot.item
        if (menu._laidOut) {
            menu.menuController.showMenu()
            return
        }
        // A new menu opens once it has been laid out.
        const open = function () {
            menu._laidOutChanged.disconnect(open)
            menu.menuController.showMenu()
        }
        menu._laidOutChanged.connect(open)
    }
    function hideMenu() {
        if (menuSlot.item)
            menuSlot.item.menuController.hideMenu()
    }

    function _item(text, image, action) { return menuSlot.item.item(text, image, action) }

    // The text menu's entries, in order.
    function entries() {
        const uuid = root.message.uuid !== undefined ? String(root.message.uuid) : ""
        const whole = edit.selectionStart === 0 && edit.selectionEnd === root.text.length
        const out = [
            _item(L.lg("Copy"), "assets/images/menu_copy.png", function () {
                ImMessageAction.copyText(root.selectedText)
                root.hideMenu()
            })
        ]
        if (root.text !== "" && !whole)
            out.push(_item(L.lg("Select all"), "assets/images/menu_select_all.png", function () { edit.selectAll() }))
        out.push(_item(L.lg("Forward"), "assets/images/menu_forward.png", function () {
            ImMessageAction.forwardText(root.selectedText)
        }))
        if (ImMessageAction.canRecall(root.message))
            out.push(_item(L.lg("Recall"), "assets/images/menu_recall.png", function () {
                ImMessageAction.confirmRecall(root.message)
            }))
        out.push(_item(L.lg("Delete"), "assets/images/menu_delete.png", function () {
            ImMessageAction.confirmDelete(uuid)
        }))
        out.push(_item(L.lg("QR code"), "assets/images/menu_qr.png", function () {
            UI.widgetPopup("MakeQrPage", { properties: { text: root.selectedText } })
        }))
        out.push(_item(L.lg("Multiple"), "assets/images/menu_multiple.png", function () {
            if (!root.selectHandle)
                return
            edit.deselect()
            root.selectHandle.openSelectControl()
            root.selectHandle.select(String(uuid))
        }))
        return out
    }
}
