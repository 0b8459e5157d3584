pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The settings of one group chat: the first members with the add tile, logo, name, QR
// code and size, the group's switches for its creator and administrators, the user's own
// switches and nickname, the chat records and the button that dissolves or leaves it.
// Every row reads the one record: the route's texts at first, then the service's record.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var params: ({})
    property groupSettings record
    property var members: []
    property bool loading: false

    readonly property bool isCreator: record.is_creator
    readonly property bool isAdmin: record.is_admin
    readonly property bool canEdit: isCreator || isAdmin
    readonly property bool canInvite: canEdit || record.allow_invite
    readonly property string groupId: _text(record.group_id)
    readonly property real pad: Units.u(Global.pagePadding)
    readonly property real tileWidth: (width - 2 * pad) / 6

    objectName: "groupChatInfoPage"
    color: "white"

    function _text(v) { return v === undefined || v === null ? "" : String(v) }

    function getInfo() {
        if (page.groupId === "")
            return
        Groups.loadInfo(page.groupId).then(function (loaded) {
            if (!loaded)
                return
            page.record = loaded
            page.members = loaded.members
            page.loading = false
        })
    }

    // The route observer: a page opened over this one in the page area has closed.
    function didPush() {}
    function didPushNext() {}
    function didPopNext() { getInfo() }

    Component.onCompleted: {
        const keys = params ? Object.keys(params) : []
        if (keys.length > 0) {
            page.record = Groups.settingsOf(params)
            page.loading = true
            getInfo()
        }
        Global.routeObserverSubscribe(page)
    }
    Component.onDestruction: Global.routeObserverUnSubscribe(page)

    // A switch moves at once; a refusal puts back only its own key.
    function toggle(key, on) {
        const shown = key === "remind" ? !on : on
        page.record = page.record.withSwitch(key, shown)
        Groups.setSwitch(page.record, key).then(function (ok) {
            if (!ok)
                page.record = page.record.withSwitch(key, !shown)
        })
    }

    function openMember(member) {
        AppRouter.navigateTo("/pages/info", { params: member })
    }

    function invite() {
        const id = page.groupId
        UI.fullScreenPopup("ContactSelectPage", {
            properties: {
                selectCallback: function (contacts) {
                    if (AppRouter.rootNavigator.canPop)
                        AppRouter.pop()
                    Groups.invite(id, contacts || []).then(function (ok) {
                        if (ok)
                            page.getInfo()
                    })
                }
            }
        })
    }

    function editName() {
        const forEveryone = page.canEdit
        UI.widgetPopup("GroupNameDialog", {
            barrierDismissible: false,
            properties: {
                title: L.lg("Edit group chat title"),
                hintText: L.lg("Enter a group name"),
                text: _text(page.record.title),
                submit: function (text, close) {
                    Groups.rename(page.groupId, text, forEveryone).then(function (ok) {
                        if (!ok)
                            return
                        page.record = page.record.withTitle(text)
                        close()
                    })
                }
            }
        })
    }

    function editNick() {
        UI.widgetPopup("GroupNameDialog", {
            barrierDismissible: false,
            properties: {
                title: L.lg("Edit nickname"),
                hintText: L.lg("Enter a nickname"),
                text: _text(page.record.nick),
                submit: function (text, close) {
                    Groups.setNick(page.groupId, text).then(function (ok) {
                        if (!ok)
                            return
                        page.record = page.record.withNick(text)
                        close()
                    })
                }
            }
        })
    }

    function changeLogo() {
        if (!page.canEdit)
            return
        Groups.changeLogo(page.groupId).then(function (address) {
            if (address)
                page.record = page.record.withAvatar(address)
        })
    }

    function clearRecords() {
        UI.confirm(L.lg("Are you sure to clear message?"), function () {
            Groups.clearRecords(page.groupId)
        }, { confirmText: L.lg("Clear"), confirmTextColor: Theme.danger })
    }

    function deleteChat() {
        const dissolve = page.isCreator
        UI.confirm(dissolve ? L.lg("Are you sure to dissolve this group chat?")
                            : L.lg("Are you sure you want to exit this group chat?"), function () {
            Groups.leave(page.groupId, dissolve)
        })
    }

    readonly property bool showMore: {
        if (page.canEdit)
            return true
        const n = page.record.member_count
        return n !== null && n > page.members.length
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: Units.u(16)
        color: Theme.pageBackground
    }
    component ValueText: Text {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Units.u(26)
        color: Theme.secondaryText
    }

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Group chat details")
        showBorder: true
    }

    Flickable {
        id: scroller
        objectName: "groupInfoScroll"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: scroller.width

            Item { width: 1; height: Units.u(30) }

            NoData {
                objectName: "membersLoading"
                visible: page.loading
                anchors.horizontalCenter: parent.horizontalCenter
                loading: true
            }

            Flow {
                objectName: "memberTiles"
                visible: !page.loading
                x: page.pad
                width: parent.width - 2 * page.pad
                spacing: 0
                Repeater {
                    model: page.loading ? [] : page.members
                    delegate: Item {
                        required property var modelData
                        width: page.tileWidth
                        height: tile.implicitHeight + Units.u(20)
                        GroupMemberTile {
                            id: tile
                            width: parent.width
                            member: parent.modelData
                            tappable: page.canEdit || page.record.can_add_friend
                            onTap: page.openMember(member)
                        }
                    }
                }
                Item {
                    objectName: "addMemberTile"
                    visible: page.canInvite
                    width: page.tileWidth
                    height: Units.u(100)
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Units.u(80); height: Units.u(80)
                        source: ImageSource.url("assets/images/add_group_member.png")
                        sourceSize: Qt.size(width * 2, height * 2)
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.invite()
                    }
                }
            }

            Item {
                visible: !page.loading && page.showMore
                width: parent.width
                height: Units.u(90)
                Row {
                    anchors.centerIn: parent
                    spacing: Units.u(6)
                    Text {
                        objectName: "moreMembers"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.canEdit ? L.lg("Manage group chat members") : L.lg("View more group chat members")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(26)
                        color: Theme.secondaryText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u203A"
                        font.pixelSize: Units.u(36)
                        color: Theme.hintText
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppRouter.navigateTo(page.canEdit ? "/pages/group_members_manage" : "/pages/group_members",
                                                    { params: page.record.chat().toMap() })
                }
            }

            Divider {}

            ListCell {
                objectName: "logoRow"
                width: parent.width
                title: L.lg("Group chat logo")
                goNext: page.canEdit
                trailing: VymAvatar { size: Units.u(80); record: page.record }
                onTap: page.changeLogo()
            }
            ListCell {
                objectName: "titleRow"
                width: parent.width
                title: L.lg("Group chat title")
                subtitle: ValueText {
                    objectName: "groupTitleValue"
                    text: page._text(page.record.title) !== "" ? page._text(page.record.title) : "-"
                }
                onTap: page.editName()
            }
            ListCell {
                objectName: "qrRow"
                width: parent.width
                title: L.lg("Group chat qrcode")
                trailing: Image {
                    width: Units.u(32); height: Units.u(32)
                    source: ImageSource.url("assets/images/qr_grey.png")
                    sourceSize: Qt.size(width * 2, height * 2)
                }
                onTap: AppRouter.navigateTo("/pages/group_qr", { params: page.record.chat().toMap() })
            }
            ListCell {
                objectName: "sizeRow"
                width: parent.width
                title: L.lg("Max members allowed")
                goNext: false
                enableHover: false
                trailing: ValueText {
                    objectName: "groupSizeValue"
                    text: L.lg("%num% people", { num: page._text(page.record.member_count) + "/"
                                                      + page._text(page.record.max_member_count) })
                }
            }

            Column {
                objectName: "groupSwitches"
                visible: page.canEdit
                width: parent.width
                Divider {}
                ListSwitchCell {
                    objectName: "switch_can_add_friend"
                    width: parent.width
                    title: L.lg("Allow members to add friends")
                    value: page.record.can_add_friend
                    onChanged: function (v) { page.toggle("can_add_friend", v) }
                }
                ListSwitchCell {
                    objectName: "switch_need_validate"
                    width: parent.width
                    title: L.lg("Join the group chat requires verification")
                    value: page.record.need_validate
                    onChanged: function (v) { page.toggle("need_validate", v) }
                }
                ListSwitchCell {
                    objectName: "switch_stop_chat"
                    width: parent.width
                    title: L.lg("No speech allowed")
                    value: page.record.stop_chat
                    onChanged: function (v) { page.toggle("stop_chat", v) }
                }
                ListSwitchCell {
                    objectName: "switch_allow_invite"
                    width: parent.width
                    title: L.lg("Invite allowed")
                    value: page.record.allow_invite
                    onChanged: function (v) { page.toggle("allow_invite", v) }
                }
            }

            Divider {}
            ListSwitchCell {
                objectName: "switch_remind"
                width: parent.width
                title: L.lg("Message immunity")
                value: page.record.remind === false
                onChanged: function (v) { page.toggle("remind", v) }
            }
            ListSwitchCell {
                objectName: "switch_is_top"
                width: parent.width
                title: L.lg("Top chat")
                value: page.record.is_top
                onChanged: function (v) { page.toggle("is_top", v) }
            }

            Divider {}
            ListCell {
                objectName: "nickRow"
                width: parent.width
                title: L.lg("My nickname displayed in group chat")
                subtitle: ValueText {
                    objectName: "groupNickValue"
                    text: page._text(page.record.nick) !== "" ? page._text(page.record.nick) : "-"
                }
                onTap: page.editNick()
            }
            ListSwitchCell {
                objectName: "switch_show_nick"
                width: parent.width
                title: L.lg("Nickname display or not")
                value: page.record.show_nick
                onChanged: function (v) { page.toggle("show_nick", v) }
            }

            Divider {}
            ListCell {
                objectName: "findRecordsRow"
                width: parent.width
                title: L.lg("Find chat records")
                onTap: UI.fullScreenPopup("SearchChatDetailsPage", { properties: { chat: page.record.chat().toMap() } })
            }
            ListCell {
                objectName: "clearRecordsRow"
                width: parent.width
                title: L.lg("Clear chat records")
                titleColor: Theme.danger
                goNext: false
                onTap: page.clearRecords()
            }

            Item { width: 1; height: Units.u(60) }
            SmallButton {
                objectName: "leaveButton"
                visible: !(page.isCreator && page.record.is_stop)
                x: page.pad
                width: parent.width - 2 * page.pad
                height: Units.u(88)
                bgColor: Theme.danger
                text: page.isCreator ? L.lg("Dissolve group chat") : L.lg("Exit group chat")
                onTap: page.deleteChat()
            }
            Item { width: 1; height: Units.u(30) }
        }
    }
}
