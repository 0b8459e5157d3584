import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The contacts under their initial letters: the entry rows, one section per letter, the
// count, a floating header naming the section at the top and the letter strip.
Item {
    id: root

    readonly property alias view: list
    // 0 while the entry rows are at the top, else the row of the first visible contact + 1.
    property int currentIndex: 0
    readonly property string currentInitial: currentIndex > 0 ? ContactListModel.initialAt(currentIndex - 1) : ""

    function moveTo(letter) {
        if (letter === "-1") {
            currentIndex = 0
            list.positionViewAtBeginning()
            return
        }
        const row = ContactListModel.rowOfLetter(letter)
        if (row < 0)
            return
        currentIndex = row + 1
        // The view puts the row's section header at the top and stops at its ends by
        // itself; moving it further left it out of bounds until the next layout.
        list.positionViewAtIndex(row, ListView.Beginning)
        // Where the view could not go (a short list), the header follows what is at the top.
        _follow()
    }

    function _follow() {
        if (list.contentY < list.originY + (list.headerItem ? list.headerItem.height : 0) - 1) {
            currentIndex = 0
            return
        }
        // A section header at the top belongs to the row below it (after a jump it always is).
        let row = list.indexAt(Units.u(40), list.contentY + 1)
        if (row < 0)
            row = list.indexAt(Units.u(40), list.contentY + 1 + Units.u(50))
        if (row >= 0)
            currentIndex = row + 1
    }

    // Rows that change above the top of the view keep the rows shown in place. The view
    // shifts its content by the rows that come and go up there, but not by the section
    // headers that move with them, so without this the list crept by a header's height.
    property string _anchorId: ""
    property real _anchorOffset: 0

    function _holdTop(first, last) {
        if (_anchorId !== "" || list.moving || list.atYBeginning)
            return
        const row = list.indexAt(Units.u(40), list.contentY + 1)
        const item = row >= 0 ? list.itemAtIndex(row) : null
        if (!item)
            return
        // A row that is itself leaving does not hold the place: the one after it takes it.
        const held = row >= first && row <= last ? last + 1 : row
        if (held >= ContactListModel.count)
            return
        _anchorId = String(ContactListModel.recordAt(held).user_id)
        _anchorOffset = item.y - list.contentY
    }

    function _restoreTop() {
        const id = _anchorId
        _anchorId = ""
        if (list.moving)
            return
        list.forceLayout()
        const row = id !== "" ? ContactListModel.rowOfUser(id) : -1
        const item = row >= 0 ? list.itemAtIndex(row) : null
        const y = item ? item.y - _anchorOffset : list.contentY
        // Within the list's bounds: a list that shrank below the view shows from its top.
        const end = list.originY + Math.max(0, list.contentHeight - list.height)
        const inBounds = Math.max(list.originY, Math.min(y, end))
        if (inBounds !== list.contentY)
            list.contentY = inBounds
    }

    Connections {
        target: ContactListModel
        function onRowsAboutToBeInserted() { root._holdTop(-1, -1) }
        function onRowsAboutToBeRemoved(parent, first, last) { root._holdTop(first, last) }
        function onRowsAboutToBeMoved(parent, first, last) { root._holdTop(first, last) }
        function onRowsInserted() { Qt.callLater(root._restoreTop) }
        function onRowsRemoved() { Qt.callLater(root._restoreTop) }
        function onRowsMoved() { Qt.callLater(root._restoreTop) }
    }

    ListView {
        id: list
        objectName: "contactRows"
        anchors.fill: parent
        // The rows end before the letter strip.
        anchors.rightMargin: indexBar.width + 6
        clip: true
        model: ContactListModel
        onContentYChanged: root._follow()

        header: Column {
            width: ListView.view.width
            ListCell {
                objectName: "groupChatsRow"
                width: parent.width
                title: L.lg("Group chats")
                iconPath: "assets/images/group.png"
                iconSize: Units.u(80)
                goNext: false
                onTap: AppRouter.navigateTo("/pages/group_chat")
            }
            ListCell {
                objectName: "blacklistRow"
                width: parent.width
                title: L.lg("Blacklist")
                iconPath: "assets/images/blacklist.png"
                iconSize: Units.u(80)
                goNext: false
                onTap: AppRouter.navigateTo("/pages/blacklist")
            }
        }

        section.property: "initial"
        section.criteria: ViewSection.FullString
        section.delegate: Rectangle {
            required property string section
            width: ListView.view.width
            height: Units.u(50)
            color: Theme.pageBackground
            Text {
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                text: parent.section
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }

        delegate: HoverBg {
            id: row
            required property var record
            required property string name
            required property int index
            objectName: "contactRow"
            width: ListView.view.width
            height: Units.u(120)
            onTap: AppRouter.navigateTo("/pages/info", {
                params: { user_id: row.record.user_id, name: row.record.name, avatar: row.record.avatar }
            })
            VymAvatar {
                id: avatar
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                size: Units.u(80)
                record: row.record
            }
            Text {
                objectName: "contactName"
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(20)
                anchors.right: parent.right
                anchors.rightMargin: Units.u(60)
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(Theme.titleMedium.size)
                color: Theme.text
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(20)
                anchors.right: parent.right
                height: 1
                color: Theme.divider
            }
        }

        footer: Item {
            width: ListView.view.width
            height: Units.u(100)
            Text {
                objectName: "contactCount"
                anchors.centerIn: parent
                text: L.lg("%count% friends and contacts", { count: String(ContactListModel.count) })
                textFormat: Text.PlainText
                font.pixelSize: Units.u(24)
                color: Theme.secondaryText
            }
        }
    }

    // The section at the top while the list is scrolled into the contacts.
    Rectangle {
        objectName: "floatingHeader"
        visible: root.currentIndex > 0 && root.currentInitial !== ""
        width: parent.width
        height: Units.u(50)
        color: Theme.pageBackground
        Text {
            x: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            text: root.currentInitial
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Theme.primary
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
    }

    IndexBar {
        id: indexBar
        objectName: "indexBar"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        letters: ContactListModel.indexLetters
        highlighted: root.currentInitial
        onJump: function (letter) { root.moveTo(letter) }
    }
}
