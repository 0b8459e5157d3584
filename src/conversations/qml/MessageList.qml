pragma ComponentBehavior: Bound
import QtQuick
import Qt.labs.qmlmodels
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The messages of the open chat, newest at the bottom. The newest page loads when the list
// opens; scrolling near the top loads the next older one (one load at a time); a spinner
// at the top shows while more are stored than loaded.
SlotListView {
    id: list

    property var chat: ({})
    property ChatInfo info: null
    property string chatKey: ""
    property ChatScrollController scrollController: null
    property ChatMessageController selectHandle: null
    property int storedCount: 0
    readonly property bool hasMore: count > 0 && count < storedCount
    property bool _started: false

    objectName: "messageList"
    model: chatKey !== "" ? ChatLogic.getMessageList(chatKey) : null
    verticalLayoutDirection: ListView.BottomToTop
    boundsBehavior: Flickable.StopAtBounds
    leftMargin: Units.u(15)
    rightMargin: Units.u(15)
    topMargin: Units.u(10)
    bottomMargin: Units.u(10)
    // Rows beyond the view are made once the first page has been drawn, not before it.
    cacheBuffer: _drawn ? Math.max(0, height) : 0
    property bool _drawn: false
    clip: true
    // Rows that leave are kept and shown again for other messages instead of being made
    // afresh during the frame; each row starts over for its new message (MessageItem).
    reuseItems: true

    // A row that changes its height after it is shown (a video still, a picture whose
    // size is known late) must not move the list: at the newest end it stays there;
    // scrolled up, the topmost row whose top is in view keeps its place. Rows are
    // measured before the list lays them out again, and the place is restored after.
    property var _keep: null

    function newestEndOffset() {
        return Math.max(0, originY + contentHeight - height + bottomMargin - contentY)
    }
    function rowResized() {
        if (_keep !== null)
            return
        let at = indexAt(contentX + width / 2, contentY + 1)
        const top = at >= 0 ? itemAtIndex(at) : null
        // Partly above the view: anchor on the next newer row, so the hidden part grows.
        if (top && top.y < contentY - 0.5 && at > 0 && itemAtIndex(at - 1))
            at = at - 1
        const anchor = at >= 0 ? itemAtIndex(at) : null
        _keep = { pinned: newestEndOffset() <= 1, index: anchor ? at : -1, offset: anchor ? anchor.y - contentY : 0 }
        Qt.callLater(keepPlace)
    }
    function keepPlace() {
        const keep = _keep
        _keep = null
        // Moving the content would stop the user's drag or flick.
        if (keep === null || moving)
            return
        forceLayout()
        // The newest row's bottom edge sits the margin above the view's.
        const newestRow = itemAtIndex(0)
        const newest = newestRow ? newestRow.y + newestRow.height + bottomMargin - height : Infinity
        let target = contentY
        if (keep.pinned) {
            if (newestRow)
                target = newest
        } else {
            const anchor = keep.index >= 0 ? itemAtIndex(keep.index) : null
            if (anchor)
                target = Math.max(originY - topMargin, Math.min(newest, anchor.y - keep.offset))
        }
        if (Math.abs(target - contentY) > 0.5)
            contentY = target
    }

    // Counted one past the rows held, which tells whether more are stored without reading a
    // long history to its end at every new row.
    function recount() {
        ChatLogic.messageCount(chat, count + 1).then(function (n) { list.storedCount = n })
    }
    function loadOlder() {
        if (hasMore)
            ChatLogic.queryMessage(chat)
    }

    onChatKeyChanged: {
        if (chatKey === "" || _started)
            return
        _started = true
        ChatLogic.queryMessage(chat)
        if (selectHandle)
            selectHandle.setDeleteChat(chatKey)
    }
    Component.onCompleted: {
        if (scrollController)
            scrollController.attachedViews = scrollController.attachedViews + 1
        if (chatKey !== "" && !_started) {
            _started = true
            ChatLogic.queryMessage(chat)
            if (selectHandle)
                selectHandle.setDeleteChat(chatKey)
        }
    }
    Component.onDestruction: {
        if (scrollController)
            scrollController.attachedViews = Math.max(0, scrollController.attachedViews - 1)
    }
    onCountChanged: recount()
    // The buffer waits for the first frame that finds the first page's newest row made.
    Connections {
        target: list.Window.window
        enabled: !list._drawn && list.count > 0
        function onAfterAnimating() {
            if (list.itemAtIndex(0))
                list._drawn = true
        }
    }

    // The offset from the newest end, for the engine's "scroll to the newest" rule.
    onContentYChanged: {
        if (scrollController)
            scrollController.offset = Math.max(0, originY + contentHeight - height + bottomMargin - contentY)
        // Within 50 px of the top (the oldest end): the next page.
        if (hasMore && contentHeight > height && contentY - originY + topMargin < 50)
            loadOlder()
        if (hover.hovered)
            _point()
    }
    Connections {
        target: list.scrollController
        function onAnimateRequested(offset, durationMs) { list.positionViewAtBeginning() }
    }
    Connections {
        target: list.selectHandle
        function onSelectedItemChanged() {
            const uuid = list.selectHandle.selectedUuid
            if (uuid !== "")
                list.model.setSelected(uuid, list.selectHandle.selected)
            else if (list.model)
                list.model.clearSelection()
        }
    }

    // One hover handler for the whole list: the row part under the pointer that has a
    // pointAt function is told where the pointer rests (its link cursor), as the pointer
    // moves and as the rows move under it.
    property Item _pointed: null
    property string _pointedAt: ""
    function _point() {
        // The scroll and the hover handler both ask, mostly twice a frame for the same
        // place: walk the rows once for each place of the pointer over the content.
        const at = hover.hovered ? [hover.point.position.x, hover.point.position.y, contentX, contentY,
                                    originY, contentHeight, count].join(" ") : ""
        if (at !== "" && at === _pointedAt)
            return
        _pointedAt = at
        let target = null
        let x = 0, y = 0
        if (hover.hovered) {
            // Declared in the list, the handler sits on its content item. The row comes
            // from the list (the content item also holds rows it no longer shows).
            let p = hover.parent.mapToItem(contentItem, hover.point.position.x, hover.point.position.y)
            let item = itemAt(p.x, p.y)
            if (item)
                p = contentItem.mapToItem(item, p.x, p.y)
            while (item) {
                if (typeof item.pointAt === "function") {
                    target = item
                    x = p.x
                    y = p.y
                    break
                }
                const child = item.childAt(p.x, p.y)
                if (child)
                    p = item.mapToItem(child, p.x, p.y)
                item = child
            }
        }
        if (_pointed && _pointed !== target)
            _pointed.pointLeft()
        _pointed = target
        if (target)
            target.pointAt(x, y)
    }
    HoverHandler {
        id: hover
        onHoveredChanged: list._point()
        onPointChanged: list._point()
    }

    footerContent: Item {
        objectName: "moreSpinner"
        width: list.width - list.leftMargin - list.rightMargin
        height: list.hasMore ? Units.u(60) : 0
        visible: list.hasMore
        LoadingDots { anchors.centerIn: parent }
    }

    // One body for every row. Each choice still wraps it in a component of its own, so each
    // common type keeps its own pool of reused rows and a reused row keeps the parts of its
    // kind. The row reaches the list through the attached view, not the list's id.
    component Row: MessageItem {
        id: row
        readonly property var rows: ListView.view
        width: row.rows ? row.rows.width - row.rows.leftMargin - row.rows.rightMargin : 0
        selectHandle: row.rows ? row.rows.selectHandle : null
        selectMode: row.selectHandle ? row.selectHandle.selectEnabled : false
        chatInfo: row.rows ? row.rows.info : null
        onHeightChanged: if (row.rows) row.rows.rowResized()
    }
    delegate: DelegateChooser {
        role: "type"
        DelegateChoice { roleValue: "text"; Row {} }
        DelegateChoice { roleValue: "image"; Row {} }
        DelegateChoice { roleValue: "video"; Row {} }
        DelegateChoice { roleValue: "file"; Row {} }
        DelegateChoice { roleValue: "sound"; Row {} }
        DelegateChoice { roleValue: "tip"; Row {} }
        // Pills, call records and unknown types.
        DelegateChoice { Row {} }
    }
}
