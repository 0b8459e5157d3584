import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Contacts
import Kavrel.Conversations

// The details of a one-to-one chat: the peer, the chat's records, its four switches and
// the button that deletes it. The page works on a copy of the open chat's info and
// follows every change of that info.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var params: ({})
    // A ChatDetailsCopy once the route has named the chat.
    property var copy: ChatDetails.startCopy({})
    // The value a switch shows while its request runs, by key.
    property var pending: ({})
    property ChatInfo info: null
    // The peer's record has been asked for and answered (or refused).
    property bool peerLoaded: false

    readonly property real pad: Units.u(Global.pagePadding)
    readonly property string shownName: _text(copy.name) !== "" ? _text(copy.name)
                                        : (_text(copy.title) !== "" ? _text(copy.title) : "-")

    objectName: "chatInfoPage"
    color: "white"

    function _text(v) { return v === undefined || v === null ? "" : String(v) }
    function _setPending(key, value) {
        const next = Object.assign({}, page.pending)
        if (value === undefined)
            delete next[key]
        else
            next[key] = value
        page.pending = next
    }

    Component.onCompleted: {
        if (!params || Object.keys(params).length === 0)
            return
        copy = ChatDetails.startCopy(params)
        info = ChatLogic.getInfo(copy.uuid)
        // The peer's fresh record reaches the copy through the chat's info.
        Contacts.loadProfile(copy.user_id).then(function () { page.peerLoaded = true })
    }

    Connections {
        target: page.info
        function onChanged() { page.copy = ChatDetails.followInfo(page.copy) }
    }

    // What the switch of a key shows; `pending` and `copy` make a binding follow both.
    function shows(key) {
        return page.pending[key] !== undefined ? page.pending[key] : ChatDetails.shows(page.copy, key)
    }

    // A switch turns to what it does not show; a refusal puts back the saved value.
    function flip(key) {
        if (page.pending[key] !== undefined || !page.copy.user_id)
            return
        if (key === "is_friend" && !page.copy.relationKnown)
            return
        const wanted = !ChatDetails.shows(page.copy, key)
        const run = function () {
            page._setPending(key, wanted)
            ChatDetails.flip(page.copy, key).then(function (changed) {
                page._setPending(key, undefined)
                if (changed)
                    page.copy = ChatDetails.takeFlip(page.copy, changed, key)
            })
        }
        // Relation changes ask first.
        if (key === "is_friend")
            UI.confirm(wanted ? L.lg("Are you sure to add as a contact?") : L.lg("Are you sure to delete the contact?"), run)
        else if (key === "is_black")
            UI.confirm(wanted ? L.lg("Are you sure to add to the blacklist?")
                              : L.lg("Are you sure to remove from the blacklist?"), run)
        else
            run()
    }

    function findRecords() {
        UI.fullScreenPopup("SearchChatDetailsPage", { properties: { chat: page.copy.toMap() } })
    }

    function clearRecords() {
        const chat = page.copy
        UI.confirm(L.lg("Are you sure to clear message?"), function () {
            ChatDetails.clearRecords(chat)
        }, { confirmText: L.lg("Clear"), confirmTextColor: Theme.danger })
    }

    function deleteChat() {
        const chat = page.copy
        UI.confirm(L.lg("Are you sure to delete the current chat?"), function () {
            ChatDetails.deleteChat(chat)
        })
    }

    component Band: Rectangle {
        width: parent ? parent.width : 0
        height: Units.u(16)
        color: Theme.pageBackground
    }

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Chat details")
        showBorder: false
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: parent.width

            Item {
                objectName: "peerRow"
                width: parent.width
                height: peer.height + 2 * page.pad + Units.u(60)
                Row {
                    id: peer
                    x: page.pad
                    y: page.pad
                    width: parent.width - 2 * page.pad
                    spacing: Units.u(20)
                    VymAvatar {
                        id: avatar
                        size: Units.u(100)
                        record: page.copy.toMap()
                    }
                    Text {
                        objectName: "peerName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: peer.width - avatar.width - arrow.width - 2 * peer.spacing
                        text: page.shownName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Units.u(Theme.titleMedium.size)
                        font.weight: Theme.titleMedium.weight
                        color: Theme.titleMedium.color
                    }
                    Image {
                        id: arrow
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.u(28)
                        height: Units.u(28)
                        source: ImageSource.url("assets/images/right_arrow.png")
                        sourceSize: Qt.size(width * 2, height * 2)
                    }
                }
                MouseArea {
                    anchors.fill: peer
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppRouter.navigateTo("/pages/info", { params: page.copy.toMap() })
                }
            }
            Rectangle {
                x: page.pad
                width: parent.width - 2 * page.pad
                height: 1
                color: Theme.divider
            }

            ListCell {
                objectName: "findRecordsRow"
                width: parent.width
                title: L.lg("Find chat records")
                onTap: page.findRecords()
            }
            ListCell {
                objectName: "clearRecordsRow"
                width: parent.width
                title: L.lg("Clear chat records")
                titleColor: Theme.danger
                goNext: false
                onTap: page.clearRecords()
            }

            Band {}
            ListSwitchCell {
                objectName: "switch_remind"
                width: parent.width
                title: L.lg("Message immunity")
                value: page.shows("remind")
                onChanged: page.flip("remind")
            }
            ListSwitchCell {
                objectName: "switch_is_top"
                width: parent.width
                title: L.lg("Top chat")
                value: page.shows("is_top")
                onChanged: page.flip("is_top")
            }
            ListSwitchCell {
                objectName: "switch_is_friend"
                width: parent.width
                title: L.lg("Add as contact")
                value: page.shows("is_friend")
                onChanged: page.flip("is_friend")
            }
            ListSwitchCell {
                objectName: "switch_is_black"
                width: parent.width
                title: L.lg("Add to the blacklist")
                value: page.shows("is_black")
                onChanged: page.flip("is_black")
            }
            Band {}

            Item { width: 1; height: Units.u(60) }
            SmallButton {
                objectName: "deleteChatButton"
                x: page.pad
                width: parent.width - 2 * page.pad
                height: Units.u(88)
                bgColor: Theme.danger
                text: L.lg("Delete chat")
                onTap: page.deleteChat()
            }
            Item { width: 1; height: Units.u(30) }
        }
    }
}
