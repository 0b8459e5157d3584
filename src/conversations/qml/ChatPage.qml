import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Contacts
import Kavrel.Conversations

// One conversation: the header (default or multi-select), the add-contact banner of a
// one-to-one chat with a stranger, the message list and the composer or the select bar.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var params: ({})

    readonly property string pageKey: ChatLogic.newPageKey()
    // The open chat's key, once the route has opened it.
    property string uuid: ""
    // The conversation, for the calls that take one; the last one stays when the info
    // goes before the page does (the page's chat closed).
    property var chat: ChatLogic.named({})
    // The info goes before the page does when the page's chat closes.
    readonly property bool isGroup: infoSource ? infoSource.group : false
    readonly property string shownTitle: infoSource ? infoSource.title || infoSource.name : ""
    readonly property string bio: infoSource ? infoSource.bio : ""
    readonly property int memberCount: infoSource ? infoSource.memberCount : 0
    readonly property bool stranger: infoSource ? infoSource.stranger : false
    property bool selectMode: selectHandle.selectEnabled
    property int backBadge: 0
    property ChatInfo infoSource: null

    objectName: "chatPage"
    // The header, the banner and the composer fill their own rows; the page's colour is
    // filled only behind the messages (see below), not once more under each of them.
    color: "transparent"

    // Shown, with its own slot and every slot around it at rest (no backdrop beneath), the
    // page has the window cleared in the messages' colour and leaves that area unfilled.
    readonly property color windowColour: Theme.pageBackground
    readonly property bool ownsWindowColour: {
        if (!visible)
            return false
        for (let p = parent; p; p = p.parent)
            if (p.atRest === false)
                return false
        return true
    }
    function _claimWindowColour() {
        const w = page.Window.window
        if (!w || w.colourOwner === undefined)
            return
        if (ownsWindowColour)
            w.colourOwner = page
        else if (w.colourOwner === page)
            w.colourOwner = null
    }
    onOwnsWindowColourChanged: _claimWindowColour()
    Window.onWindowChanged: _claimWindowColour()

    ChatScrollController { id: scroll }
    ChatMessageController { id: selectHandle }
    MessageSenderController { id: composerHandle }

    // The details pages take the chat as route parameters; what else they show they read
    // from the chat's info.
    function routeParams() {
        return page.uuid !== "" ? page.chat.toMap() : ({})
    }

    function _onTabListChange() {
        const tab = AppRouter.getTabPageByName("index")
        if (tab && tab.badges && Number.isInteger(tab.badges.chat))
            backBadge = tab.badges.chat
    }

    Connections {
        target: AppRouter
        function onTabListChanged() { page._onTabListChange() }
    }
    Connections {
        target: page.infoSource
        function onChatChanged() { page.chat = page.infoSource.chat }
    }
    Connections {
        target: selectHandle
        function onSelectEnabledChanged() { sender.closeAll() }
    }

    Component.onCompleted: {
        _onTabListChange()
        if (params && Object.keys(params).length > 0) {
            // The chat before its key: the list loads its first page once the key is set.
            const key = ChatLogic.init(pageKey, params, scroll)
            infoSource = ChatLogic.getInfo(key)
            chat = infoSource.chat
            uuid = key
        }
    }
    Component.onDestruction: {
        const w = page.Window.window
        if (w && w.colourOwner === page)
            w.colourOwner = null
        selectHandle.clearListener()
        ChatLogic.dispose(pageKey)
    }

    // The relative time headers are renewed once a minute.
    Timer {
        interval: 1000
        running: true
        repeat: true
        property int lastMinute: -1
        onTriggered: {
            const minute = Math.floor(Date.now() / 60000)
            if (minute !== lastMinute) {
                lastMinute = minute
                if (messageList.model)
                    messageList.model.refreshTimeHeaders()
            }
        }
    }

    Item {
        id: header
        objectName: "chatHeader"
        width: parent.width
        height: Units.u(120)
        z: 2

        Rectangle { anchors.fill: parent; color: Theme.navigationBar }
        Rectangle {
            visible: Global.isPc
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }

        // Multi-select header: only "Cancel".
        Text {
            objectName: "selectCancel"
            visible: page.selectMode
            anchors.verticalCenter: parent.verticalCenter
            x: Units.u(30)
            text: L.lg("Cancel")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(30)
            color: Theme.text
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    selectHandle.closeSelectControl()
                    selectHandle.clearSelect()
                }
            }
        }

        Item {
            anchors.fill: parent
            visible: !page.selectMode

            Text {
                id: connecting
                objectName: "chatConnecting"
                visible: Global.appStatus === Global.Connecting
                anchors.centerIn: parent
                text: L.lg("Connecting")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(30)
                color: Theme.text
                LoadingDots { anchors.left: parent.right; anchors.leftMargin: 6; anchors.verticalCenter: parent.verticalCenter }
            }

            Row {
                id: titleBlock
                objectName: "chatTitleBlock"
                visible: !connecting.visible
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                spacing: Units.u(20)
                VymAvatar {
                    size: Units.u(60)
                    record: ({ avatar: page.infoSource ? page.infoSource.avatar : "", title: page.shownTitle })
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "chatTitle"
                        width: Math.min(implicitWidth, header.width - Units.u(300))
                        text: page.shownTitle || L.lg("Chat")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Units.u(30)
                        color: Theme.text
                    }
                    Row {
                        spacing: Units.u(10)
                        Rectangle {
                            visible: page.isGroup
                            width: pill.implicitWidth + 10
                            height: pill.implicitHeight + 2
                            radius: height / 2
                            color: "#2E8FF8"
                            Text {
                                id: pill
                                anchors.centerIn: parent
                                text: L.lg("Group chat")
                                color: "white"
                                font.pixelSize: Units.u(18)
                            }
                        }
                        Text {
                            objectName: "chatSubtitle"
                            text: page.isGroup
                                  ? L.lg("%num% members", { num: String(page.memberCount) })
                                  : page.bio
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Units.u(22)
                            color: Theme.secondaryText
                        }
                    }
                }
            }
            MouseArea {
                x: titleBlock.x
                width: titleBlock.width
                height: parent.height
                onClicked: AppRouter.navigateTo(page.isGroup ? "/pages/group_chat_info" : "/pages/info", { params: page.routeParams() })
            }

            Text {
                objectName: "chatMore"
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                text: "\u22EF"
                font.pixelSize: Units.u(42)
                color: Theme.text
                MouseArea {
                    anchors.fill: parent
                    onClicked: AppRouter.navigateTo(page.isGroup ? "/pages/group_chat_info" : "/pages/chat_info", { params: page.routeParams() })
                }
            }
        }
    }

    // A one-to-one chat with someone who is not a contact (only once the profile says so).
    Rectangle {
        id: addContact
        objectName: "addContactBanner"
        anchors.top: header.bottom
        width: parent.width
        visible: !page.isGroup && page.stranger && !page.selectMode
        height: visible ? Units.u(80) : 0
        color: "#E8F8EE"
        Text {
            anchors.left: parent.left
            anchors.leftMargin: Units.u(30)
            anchors.right: confirm.left
            anchors.verticalCenter: parent.verticalCenter
            text: L.lg("The user is not in your contacts. Would you like to add them as contacts?")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Units.u(24)
            color: Theme.text
        }
        Rectangle {
            id: confirm
            anchors.right: parent.right
            anchors.rightMargin: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            width: confirmText.implicitWidth + 16
            height: confirmText.implicitHeight + 6
            radius: 4
            border.color: "#2E8FF8"
            color: "transparent"
            Text {
                id: confirmText
                anchors.centerIn: parent
                text: L.lg("Confirm")
                color: "#2E8FF8"
                font.pixelSize: Units.u(22)
            }
            MouseArea {
                anchors.fill: parent
                onClicked: FriendAction.add(String(page.chat.user_id)).then(function (ok) {
                    if (ok)
                        ChatLogic.setFriend(page.uuid, true)
                })
            }
        }
    }

    Rectangle {
        objectName: "messageBackdrop"
        anchors.fill: area
        visible: !(page.Window.window && Qt.colorEqual(page.Window.window.color, color))
        color: Theme.pageBackground
    }

    Item {
        id: area
        anchors.top: addContact.bottom
        anchors.bottom: bottom.top
        width: parent.width
        clip: true
        onHeightChanged: fitLater.restart()

        MessageList {
            id: messageList
            // A short conversation starts at the top of the area.
            width: parent.width
            height: parent.height
            // A short conversation starts at the top; fitted after layout, not bound (the
            // content height depends on the height). An empty list keeps the whole area:
            // shrunk to its margins, it would make the first page's rows one at a time,
            // each after the list had grown by the one before.
            function fittedHeight() {
                return messageList.count === 0 ? area.height
                                               : Math.min(area.height, messageList.contentHeight
                                                          + messageList.topMargin + messageList.bottomMargin)
            }
            property bool fittedOnce: false
            Timer {
                id: fitLater
                interval: 0
                onTriggered: {
                    messageList.height = messageList.fittedHeight()
                    if (messageList.count > 0)
                        messageList.fittedOnce = true
                }
            }
            // Until its first rows are fitted, a short chat's rows are not drawn at the
            // bottom of the whole area; a long chat's first page is drawn at once.
            opacity: messageList.fittedOnce || Math.abs(messageList.height - messageList.fittedHeight()) < 0.5 ? 1 : 0
            onContentHeightChanged: fitLater.restart()
            visible: page.shownTitle !== ""
            chat: page.chat
            info: page.infoSource
            chatKey: page.uuid
            scrollController: scroll
            selectHandle: selectHandle
        }
        TapHandler {
            onTapped: sender.closeAll()
        }
    }

    Item {
        id: bottom
        anchors.bottom: parent.bottom
        width: parent.width
        height: page.selectMode ? selectTool.height : sender.height

        MessageSender {
            id: sender
            width: parent.width
            visible: !page.selectMode
            chat: page.chat
            silenced: page.infoSource ? page.infoSource.silenced : false
            controller: composerHandle
            sendHandler: function (text) { return ImMessageAction.sendText(text, page.chat) }
        }
        MessageSelectTool {
            id: selectTool
            width: parent.width
            visible: page.selectMode
            selectHandle: selectHandle
        }
    }
}
