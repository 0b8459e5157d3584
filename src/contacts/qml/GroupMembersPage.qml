pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// Every member of one group as avatar tiles, page by page, with a search field.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var params: ({})
    property string groupId
    property int currentPage: 1
    property int lastPage: 1
    property string keyword
    property bool loading: false
    property bool fetching: false
    // "rest", "loading", "failed", "none"
    property string footerMode: "rest"
    readonly property real pad: Units.u(Global.pagePadding)
    readonly property real tileWidth: (width - 2 * pad) / 6

    objectName: "groupMembersPage"
    color: "white"

    ListModel { id: members }

    function _first(name) {
        const v = params ? params[name] : undefined
        if (v === undefined || v === null)
            return ""
        return Array.isArray(v) ? (v.length > 0 ? String(v[0]) : "") : String(v)
    }

    // `done` runs once the fetch has been answered.
    function _getData(done) {
        page.fetching = true
        page.footerMode = "loading"
        const asked = page.currentPage
        Groups.members(page.groupId, asked, page.keyword).then(function (reply) {
            page.fetching = false
            if (done)
                done()
            if (!reply) {
                page.footerMode = "failed"
                return
            }
            page.lastPage = reply.lastPage
            if (asked === 1)
                members.clear()
            for (let i = 0; i < reply.rows.length; ++i)
                members.append({ member: reply.rows[i] })
            page.footerMode = page.currentPage < page.lastPage ? "rest" : "none"
        })
    }

    function getList() {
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
        page.loading = true
        getList()
    }

    function mayOpen(m) {
        return m.is_creator === true || m.is_admin === true || m.can_add_friend === true
    }

    Component.onCompleted: {
        page.groupId = _first("group_id")
        if (page.groupId === "")
            return
        page.loading = true
        getList()
    }

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Group members")
    }

    VymSearchBox {
        id: searchBox
        objectName: "memberSearch"
        anchors.top: bar.bottom
        width: parent.width
        height: Units.u(100)
        showCancel: false
        bgColor: Theme.pageBackground
        onChanged: function (t) { page.search(t) }
        onSubmitted: function (t) { page.search(t) }
    }

    Flickable {
        id: scroller
        objectName: "memberGrid"
        anchors.top: searchBox.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: !page.loading && members.count > 0
        contentWidth: width
        contentHeight: block.height
        onContentYChanged: {
            if (contentHeight > height && contentY + height > contentHeight - 100)
                page.loadMore()
        }
        Column {
            id: block
            width: scroller.width
            Item { width: 1; height: Units.u(20) }
            Flow {
                x: page.pad
                width: parent.width - 2 * page.pad
                Repeater {
                    model: members
                    delegate: Item {
                        id: cell
                        required property var member
                        width: page.tileWidth
                        height: tile.implicitHeight + Units.u(20)
                        GroupMemberTile {
                            id: tile
                            width: parent.width
                            member: cell.member
                            tappable: page.mayOpen(cell.member)
                            onTap: AppRouter.navigateTo("/pages/info", { params: cell.member })
                        }
                    }
                }
            }
            GroupLoadFooter {
                width: parent.width
                list: scroller
                mode: page.footerMode
            }
        }
    }

    NoData {
        objectName: "membersEmpty"
        anchors.centerIn: parent
        visible: page.loading || members.count === 0
        loading: page.loading
    }
}
