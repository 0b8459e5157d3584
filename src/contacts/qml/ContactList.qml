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
        const row = list.indexAt(Units.u(40), list.contentY + 1)
        const next = list.contentY < list.originY + (list.headerItem ? list.headerItem.height : 0) - 1 ? 0 : row + 1
        if (next !== currentIndex && (row >= 0 || next === 0))
            currentIndex = next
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
            onTap: AppRouter.navigateTo("/pages/info", { params: row.record })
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
