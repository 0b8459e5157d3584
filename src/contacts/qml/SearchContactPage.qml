pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The local contact search: every contact whose name or nickname holds the keyword.
// A tap opens the chat with that contact.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property string keyword
    property var contacts: []

    objectName: "searchContactPage"
    color: Theme.pageBackground

    function search(text) {
        keyword = text
        if (text === "") {
            contacts = []
            return
        }
        Contacts.searchContacts(text).then(function (list) {
            // Only the answer for the text now in the field counts.
            if (text === page.keyword)
                page.contacts = list
        })
    }

    Component.onCompleted: if (keyword !== "") search(keyword)

    VymSearchBox {
        id: box
        objectName: "searchContactBox"
        width: parent.width
        keyword: page.keyword
        autofocus: true
        onChanged: function (t) { page.search(t) }
        onSubmitted: function (t) { page.search(t) }
        onCancelled: if (page.navEntry) page.navEntry.close(undefined)
    }

    Text {
        objectName: "searchContactEmpty"
        visible: page.contacts.length === 0
        anchors.top: box.bottom
        anchors.topMargin: Units.u(120)
        anchors.horizontalCenter: parent.horizontalCenter
        text: page.keyword !== "" ? L.lg("No data found") : L.lg("Search contacts")
        textFormat: Text.PlainText
        color: Theme.bodyLarge.color
        font.pixelSize: Units.u(Theme.bodyLarge.size)
    }

    SlotListView {
        objectName: "searchContactRows"
        visible: page.contacts.length > 0
        anchors.top: box.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.contacts
        headerContent: Rectangle {
            height: Units.u(80)
            color: Theme.background
            Text {
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                text: L.lg("Contacts")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(26)
                color: Theme.secondaryText
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
        }
        delegate: ListCell {
            id: cell
            required property var modelData
            readonly property string nick: modelData.user_nick ? String(modelData.user_nick) : ""
            objectName: "searchContactRow"
            width: ListView.view.width
            title: modelData.name ? String(modelData.name) : ""
            keyword: page.keyword
            goNext: false
            icon: VymAvatar { size: Units.u(80); record: cell.modelData }
            subtitle: cell.nick === "" ? null : cell.nickLine
            bottomLineHeight: 1
            bottomLineWidget: Item {
                height: 1
                Rectangle { x: Units.u(30); width: parent.width - Units.u(30); height: 1; color: Theme.divider }
            }
            onTap: AppRouter.toChat(cell.modelData)

            readonly property Item nickLine: Row {
                Text {
                    text: L.lg("Nick") + ":"
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(Theme.bodyMedium.size)
                    color: Theme.bodyMedium.color
                }
                TextEdit {
                    id: nickText
                    objectName: "searchContactNick"
                    text: cell.nick
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    enabled: false
                    selectByMouse: false
                    activeFocusOnPress: false
                    font.pixelSize: Units.u(Theme.bodyMedium.size)
                    color: Theme.bodyMedium.color
                    KeywordHighlighter {
                        textDocument: nickText.textDocument
                        keyword: page.keyword
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
