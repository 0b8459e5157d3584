pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The members of one group as rows with role and mute badges, for the creator and the
// administrators: a right click offers the role, mute and removal of a member, and
// "Multiple select" removes several at once. The service decides who may do what.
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
    property string footerMode: "rest"
    property bool selecting: false
    property var selected: []
    property var _entries: []

    objectName: "groupMembersManagePage"
    color: "white"

    ListModel { id: memberRows }

    readonly property Component itemComponent: Component { VymMenuItem {} }

    function _first(name) {
        const v = params ? params[name] : undefined
        if (v === undefined || v === null)
            return ""
        return Array.isArray(v) ? (v.length > 0 ? String(v[0]) : "") : String(v)
    }
    function _id(m) { return m && m.user_id !== undefined && m.user_id !== null ? String(m.user_id) : "" }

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
                memberRows.clear()
            // Only rows of users not listed yet are appended, in the service's order.
            const merged = Groups.mergeRows(page.rowsArray(), reply.rows)
            for (let i = memberRows.count; i < merged.length; ++i)
                memberRows.append({ member: merged[i] })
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

    function rowsArray() {
        const out = []
        for (let i = 0; i < memberRows.count; ++i)
            out.push(memberRows.get(i).member)
        return out
    }
    function _indexOf(userId) {
        for (let i = 0; i < memberRows.count; ++i)
            if (_id(memberRows.get(i).member) === userId)
                return i
        return -1
    }
    // A member's record changed in place: only its row is drawn again.
    function _setMember(userId, values) {
        const at = _indexOf(userId)
        if (at >= 0)
            memberRows.set(at, { member: Object.assign({}, memberRows.get(at).member, values) })
    }

    function _removeData(ids) {
        for (let i = 0; i < ids.length; ++i) {
            const at = _indexOf(ids[i])
            if (at >= 0)
                memberRows.remove(at)
        }
        page.currentPage = Groups.pageAfterRemoval(page.currentPage, ids.length)
    }

    function isSelected(userId) { return page.selected.indexOf(userId) >= 0 }
    function toggleSelected(userId) {
        const next = page.selected.slice()
        const at = next.indexOf(userId)
        if (at >= 0)
            next.splice(at, 1)
        else
            next.push(userId)
        page.selected = next
    }
    function checkable(m) {
        return m.is_creator !== true && (m.is_admin !== true || m.can_set_admin === true)
    }

    function setAdmin(m) {
        const id = _id(m)
        const on = m.is_admin !== true
        Groups.setAdmin(page.groupId, id, on).then(function (ok) {
            if (ok)
                page._setMember(id, { is_admin: on })
        })
    }
    function setMuted(m) {
        const id = _id(m)
        const muted = m.stop_chat !== true
        Groups.setMuted(page.groupId, id, muted).then(function (ok) {
            if (ok)
                page._setMember(id, { stop_chat: muted })
        })
    }
    function removeOne(m) {
        const id = _id(m)
        UI.confirm(L.lg("Are you sure you want to remove this member from the group chat?"), function () {
            Groups.removeMembers(page.groupId, [id]).then(function (ok) {
                if (ok)
                    page._removeData([id])
            })
        })
    }
    function removeSelected() {
        const ids = page.selected.slice()
        if (ids.length === 0)
            return
        UI.confirm(L.lg("Are you sure you want to remove this members from the group chat?"), function () {
            Groups.removeMembers(page.groupId, ids).then(function (ok) {
                if (!ok)
                    return
                page.selecting = false
                page._removeData(ids)
                page.selected = []
            })
        })
    }

    // The entries as the member's record stands when the menu opens (tests read them).
    function entriesFor(m) {
        for (let i = 0; i < page._entries.length; ++i)
            page._entries[i].destroy()
        const admin = itemComponent.createObject(page, {
            text: m.is_admin === true ? L.lg("Revoke administrator") : L.lg("Set as administrator")
        })
        admin.tap.connect(function () { page.setAdmin(m) })
        const mute = itemComponent.createObject(page, {
            text: m.stop_chat === true ? L.lg("Speech allowed") : L.lg("No speech allowed")
        })
        mute.tap.connect(function () { page.setMuted(m) })
        const remove = itemComponent.createObject(page, { text: L.lg("Remove") })
        remove.tap.connect(function () { page.removeOne(m) })
        page._entries = [admin, mute, remove]
        return page._entries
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
        // No way back while members are ticked: "Cancel" first.
        navEntry: page.selecting ? null : page.navEntry
        leftText: page.selecting ? L.lg("Cancel") : ""
        title: page.selecting ? "" : L.lg("Group members manage")
        onLeftTapped: {
            page.selecting = false
            page.selected = []
        }
        trailing: Row {
            Text {
                objectName: "multipleSelect"
                visible: !page.selecting
                text: L.lg("Multiple select")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(28)
                color: Theme.primary
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -Units.u(10)
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.selecting = true
                }
            }
            SmallButton {
                objectName: "removeSelected"
                visible: page.selecting
                text: L.lg("Remove") + (page.selected.length > 0 ? "(" + page.selected.length + ")" : "")
                disable: page.selected.length === 0
                onTap: page.removeSelected()
            }
        }
    }

    VymSearchBox {
        id: searchBox
        objectName: "manageSearch"
        anchors.top: bar.bottom
        width: parent.width
        height: Units.u(100)
        showCancel: false
        bgColor: Theme.pageBackground
        onChanged: function (t) { page.search(t) }
        onSubmitted: function (t) { page.search(t) }
    }

    SlotListView {
        id: list
        objectName: "manageRows"
        anchors.top: searchBox.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: !page.loading && memberRows.count > 0
        model: memberRows
        onContentYChanged: {
            if (contentHeight > height && contentY + height > contentHeight - 100)
                page.loadMore()
        }
        delegate: Item {
            id: row
            required property var member
            readonly property var modelData: member
            readonly property string userId: page._id(member)
            readonly property bool withCheck: page.selecting && page.checkable(member)
            objectName: "manageRow"
            width: ListView.view.width
            height: Units.u(130)

            HoverBg {
                anchors.fill: parent
                onTap: {
                    if (row.withCheck)
                        page.toggleSelected(row.userId)
                    else if (!page.selecting)
                        AppRouter.navigateTo("/pages/info", { params: row.modelData })
                }
            }
            Image {
                id: tick
                objectName: "manageCheck"
                visible: row.withCheck
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? Units.u(36) : 0
                height: Units.u(36)
                source: ImageSource.url("assets/images/radio_" + (page.isSelected(row.userId) ? "1" : "0") + ".png")
                sourceSize: Qt.size(Units.u(72), Units.u(72))
            }
            VymAvatar {
                id: avatar
                anchors.left: tick.right
                anchors.leftMargin: row.withCheck ? Units.u(20) : Units.u(30) - tick.x
                anchors.verticalCenter: parent.verticalCenter
                size: Units.u(80)
                record: row.modelData
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(20)
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                spacing: Units.u(8)
                Text {
                    objectName: "manageName"
                    width: parent.width
                    text: row.modelData.name !== undefined && row.modelData.name !== null ? String(row.modelData.name) : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Units.u(28)
                    color: Theme.text
                }
                Row {
                    spacing: Units.u(10)
                    GroupBadge {
                        objectName: "roleBadge"
                        visible: row.modelData.is_creator === true || row.modelData.is_admin === true
                        text: row.modelData.is_creator === true ? L.lg("Group chat creator") : L.lg("Group chat administrator")
                        fill: row.modelData.is_creator === true ? Theme.success : Theme.primary
                    }
                    GroupBadge {
                        objectName: "mutedBadge"
                        visible: row.modelData.stop_chat === true
                        text: L.lg("No speech allowed")
                        fill: Theme.danger
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                enabled: row.modelData.is_creator !== true && !row.withCheck
                onClicked: mouse => NativeContextMenu.popup(page.entriesFor(row.modelData), mapToGlobal(mouse.x, mouse.y))
            }
            Rectangle { anchors.bottom: parent.bottom; anchors.left: avatar.left; anchors.right: parent.right; height: 1; color: Theme.divider }
        }
        footerContent: GroupLoadFooter {
            list: list
            mode: page.footerMode
        }
    }

    NoData {
        objectName: "manageEmpty"
        anchors.centerIn: parent
        visible: page.loading || memberRows.count === 0
        loading: page.loading
    }
}
