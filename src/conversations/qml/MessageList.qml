import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The messages of the open chat, newest at the bottom. The newest page loads when the list
// opens; scrolling near the top loads the next older one (one load at a time); a spinner
// at the top shows while more are stored than loaded.
ListView {
    id: list

    property var chat: ({})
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
    cacheBuffer: Math.max(0, height)
    clip: true

    function recount() {
        ChatLogic.messageCount(chat).then(function (n) { list.storedCount = n })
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

    // The offset from the newest end, for the engine's "scroll to the newest" rule.
    onContentYChanged: {
        if (scrollController)
            scrollController.offset = Math.max(0, originY + contentHeight - height + bottomMargin - contentY)
        // Within 50 px of the top (the oldest end): the next page.
        if (hasMore && contentHeight > height && contentY - originY + topMargin < 50)
            loadOlder()
    }
    Connections {
        target: list.scrollController
        function onAnimateRequested(offset, durationMs) { list.positionViewAtBeginning() }
    }
    Connections {
        target: list.selectHandle
        function onSelectedItemChanged() {
            const event = list.selectHandle.selectedItem
            const data = event.data
            if (data && data.uuid !== undefined)
                list.model.setSelected(String(data.uuid), event.selected === true)
            else if (list.model)
                list.model.clearSelection()
        }
    }

    footer: Item {
        objectName: "moreSpinner"
        width: list.width - list.leftMargin - list.rightMargin
        height: list.hasMore ? Units.u(60) : 0
        visible: list.hasMore
        LoadingDots { anchors.centerIn: parent }
    }

    delegate: MessageItem {
        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        selectHandle: list.selectHandle
        selectMode: list.selectHandle ? list.selectHandle.selectEnabled : false
        chatInfo: list.chat
    }
}
