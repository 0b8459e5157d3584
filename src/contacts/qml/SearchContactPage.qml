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

    SearchSequence { id: sequence }

    function search(text) {
        keyword = text
        sequence.next()
        if (text === "") {
            contacts = []
            return
        }
        Contacts.searchContacts(text, sequence).then(function (list) {
            // Undefined: a newer search has started, or the page has gone.
            if (Array.isArray(list))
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
        delegate: ContactSearchRow {
            required property var modelData
            width: ListView.view.width
            record: modelData
            keyword: page.keyword
        }
    }
}
