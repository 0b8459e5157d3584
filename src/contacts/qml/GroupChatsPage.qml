import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The groups the signed-in user belongs to, page by page, with a search field; a row
// opens the group's conversation.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property int currentPage: 1
    property int lastPage: 1
    property string keyword
    property bool loading: false
    property bool fetching: false
    property var rows: []
    // "rest", "loading", "failed", "none"
    property string footerMode: "rest"

    objectName: "groupChatsPage"
    color: "white"

    ListModel { id: groups }

    function _showRows(list) {
        // Appending keeps the rows already drawn; a first page replaces them.
        if (page.currentPage === 1)
            groups.clear()
        for (let i = groups.count; i < list.length; ++i)
            groups.append({ record: list[i] })
    }

    // `done` runs once the fetch has been answered.
    function _getData(done) {
        page.fetching = true
        page.footerMode = "loading"
        const asked = page.currentPage
        Groups.groupList(page.keyword, asked).then(function (reply) {
            page.fetching = false
            if (done)
                done()
            if (!reply) {
                page.footerMode = "rest"
                return
            }
            page.lastPage = reply.lastPage
            const list = asked === 1 ? [] : page.rows.slice()
            for (let i = 0; i < reply.rows.length; ++i)
                list.push(reply.rows[i])
            page.rows = list
            page._showRows(list)
            page.footerMode = page.currentPage < page.lastPage ? "rest" : "none"
        })
    }

    function getList() {
        page.loading = true
        page.currentPage = 1
        page.lastPage = 1
        _getData(function () { page.loading = false })
    }

    function loadMore() {
        if (page.fetching || page.currentPage >= page.lastPage)
            return
        page.currentPage += 1
        _getData()
    }

    function search(text) {
        page.keyword = text
        getList()
    }

    Component.onCompleted: getList()

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Group chats")
    }

    ListView {
        id: list
        objectName: "groupRows"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: groups.count > 0
        model: groups
        onContentYChanged: {
            if (contentHeight > height && contentY + height > contentHeight - 100)
                page.loadMore()
        }
        header: Item {
            width: ListView.view.width
            height: Units.u(100)
            VymSearchBox {
                objectName: "groupSearch"
                anchors.fill: parent
                showCancel: false
                bgColor: Theme.pageBackground
                onChanged: function (t) { page.search(t) }
                onSubmitted: function (t) { page.search(t) }
            }
        }
        delegate: HoverBg {
            id: row
            required property var record
            objectName: "groupRow"
            width: ListView.view.width
            height: Units.u(130)
            onTap: AppRouter.toChat(row.record)
            VymAvatar {
                id: avatar
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                size: Units.u(80)
                record: row.record
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(20)
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                spacing: Units.u(8)
                Text {
                    objectName: "groupTitle"
                    width: parent.width
                    text: row.record.title !== undefined && row.record.title !== null ? String(row.record.title) : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Units.u(28)
                    color: Theme.text
                }
                GroupBadge {
                    objectName: "groupRole"
                    visible: row.record.is_creator === true || row.record.is_admin === true
                    text: row.record.is_creator === true ? L.lg("The group chat I created") : L.lg("The group chat I manage")
                    fill: row.record.is_creator === true ? Theme.success : Theme.primary
                }
            }
            Rectangle { anchors.bottom: parent.bottom; anchors.left: avatar.left; anchors.right: parent.right; height: 1; color: Theme.divider }
        }
        footer: GroupLoadFooter {
            width: ListView.view.width
            list: ListView.view
        }
    }
    // The footer is built by the list, out of this file's context: its mode comes from here.
    Binding {
        target: list.footerItem
        property: "mode"
        value: page.footerMode
    }

    NoData {
        objectName: "groupsEmpty"
        anchors.centerIn: parent
        visible: groups.count === 0
        loading: page.loading
    }
}
