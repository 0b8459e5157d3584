import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The row menu of the conversation list, built from the row as it stands when it opens.
QtObject {
    id: menu
    objectName: "chatListMenu"

    property var _entries: []

    readonly property Component itemComponent: Component { VymMenuItem {} }
    readonly property Component separatorComponent: Component { VymMenuSeparator {} }

    function _item(text, action) {
        const item = itemComponent.createObject(menu, { text: text })
        item.tap.connect(action)
        return item
    }

    // The entries of a row (the list's Conversation), in order (tests read them).
    function entriesFor(row) {
        const isTop = row.is_top
        const remind = row.remind
        const group = row.isGroup
        const uuid = row.uuid
        return [
            _item(isTop ? L.lg("Cancel topping") : L.lg("Top chat"),
                  function () { ImMessageAction.setTop(row, !isTop) }),
            _item(remind ? L.lg("Message immunity") : L.lg("Allow message notifications"),
                  function () { ImMessageAction.setRemind(row, !remind) }),
            _item(group ? L.lg("View group chat details") : L.lg("View detailed information"),
                  function () {
                      AppRouter.navigateTo(group ? "/pages/group_chat_info" : "/pages/info", { params: row.toMap() })
                  }),
            separatorComponent.createObject(menu),
            _item(L.lg("Mark as read"), function () { ImMessageAction.chatRead(uuid) }),
            _item(L.lg("Clear message"), function () { ImMessageAction.cleanChat(uuid) }),
            _item(L.lg("Delete chat"), function () { ImMessageAction.deleteChat(row) })
        ]
    }

    function open(row, screenPoint) {
        for (let i = 0; i < _entries.length; ++i)
            _entries[i].destroy()
        _entries = entriesFor(row)
        NativeContextMenu.popup(_entries, screenPoint)
    }
}
