import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The card of a group reached through its QR code, with the button that joins it.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var params: ({})
    property groupCard card
    readonly property bool loaded: card.loaded
    readonly property int status: card.status

    objectName: "groupInfoPage"
    color: "white"

    function _first(name) {
        const v = params ? params[name] : undefined
        if (v === undefined || v === null)
            return ""
        return Array.isArray(v) ? (v.length > 0 ? String(v[0]) : "") : String(v)
    }
    function _text(v) { return v === undefined || v === null ? "" : String(v) }

    Component.onCompleted: {
        const id = _first("group_id")
        if (id === "")
            return
        Groups.simpleInfo(id).then(function (record) {
            if (record)
                page.card = record
        })
    }

    function join() {
        const chat = page.card.chat().toMap()
        Groups.join(page.card.id).then(function (ok) {
            if (ok)
                AppRouter.toChat(chat)
        })
    }

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Group chat info")
    }

    Text {
        objectName: "groupCardLoading"
        anchors.centerIn: parent
        visible: !page.loaded
        text: L.lg("Loading...")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(28)
        color: Theme.secondaryText
    }

    Column {
        visible: page.loaded
        anchors.top: bar.bottom
        anchors.topMargin: Units.u(80)
        width: parent.width
        spacing: Units.u(30)

        VymAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: Units.u(94)
            record: page.card
        }
        Text {
            objectName: "groupCardTitle"
            width: parent.width - Units.u(60)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L.lg("Group chat:%name%", { name: page._text(page.card.title) })
            textFormat: Text.PlainText
            font.pixelSize: Units.u(32)
            color: Theme.text
        }
        Text {
            objectName: "groupCardCount"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("%num% people", { num: page._text(page.card.member_count) + "/" + page._text(page.card.max_member_count) })
            textFormat: Text.PlainText
            font.pixelSize: Units.u(26)
            color: Theme.secondaryText
        }
        Text {
            objectName: "groupCardStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.status === 1 || page.status === 2
            text: page.status === 1 ? L.lg("此群已解散") : page.status === 2 ? L.lg("此群已被平台停用") : ""
            textFormat: Text.PlainText
            font.pixelSize: Units.u(26)
            color: Theme.danger
        }
        SmallButton {
            objectName: "groupJoin"
            anchors.horizontalCenter: parent.horizontalCenter
            minWidth: Units.u(250)
            text: L.lg("Join this group chat")
            disable: page.status !== 0
            onTap: if (page.status === 0) page.join()
        }
    }
}
