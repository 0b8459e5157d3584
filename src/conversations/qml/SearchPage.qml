pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts
import Kavrel.Conversations

// The combined search of the header: up to five contacts, group chats of the service and
// chats with matching records, each section with the link to the full search of its kind.
// The field takes the keyboard at once, so no key reaches the page behind.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property string keyword
    property var contacts: []
    property var groups: []
    property var chats: []
    readonly property bool empty: contacts.length === 0 && groups.length === 0 && chats.length === 0

    objectName: "searchPage"
    color: Theme.pageBackground

    SearchSequence { id: sequence }

    // The three searches start together; each section takes only the answer of the
    // keyword now in the field (the others arrive undefined).
    function search(text) {
        keyword = text
        sequence.next()
        if (text === "") {
            contacts = []
            groups = []
            chats = []
            return
        }
        Search.contacts(sequence, text).then(function (rows) {
            if (Array.isArray(rows))
                page.contacts = rows
        })
        // A failed request (null) leaves the section's rows.
        Search.groups(sequence, text, 5, false).then(function (rows) {
            if (Array.isArray(rows))
                page.groups = rows
        })
        Search.chats(sequence, text, 5, 0).then(function (rows) {
            if (Array.isArray(rows))
                page.chats = rows
        })
    }

    function openMore(view) {
        UI.fullScreenPopup(view, { properties: { keyword: page.keyword } })
    }

    VymSearchBox {
        id: box
        objectName: "searchBox"
        width: parent.width
        autofocus: true
        onChanged: function (t) { page.search(t) }
        onSubmitted: function (t) { page.search(t) }
    }

    Flickable {
        id: flick
        objectName: "searchResults"
        anchors.top: box.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentHeight: column.height + Units.u(30)
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width

            Item {
                visible: page.empty
                width: parent.width
                height: Units.u(300)
                SearchHint {
                    anchors.centerIn: parent
                    keyword: page.keyword
                    hint: "Search contacts and chat records"
                }
            }

            SearchSection {
                objectName: "searchContacts"
                width: parent.width
                heading: L.lg("Contacts")
                moreText: L.lg("More contacts")
                rows: page.contacts
                delegate: ContactSearchRow {
                    required property var modelData
                    width: column.width
                    record: modelData
                    keyword: page.keyword
                }
                onMore: page.openMore("SearchContactPage")
            }

            SearchSection {
                objectName: "searchGroups"
                width: parent.width
                heading: L.lg("Group chats")
                moreText: L.lg("More group chats")
                rows: page.groups
                delegate: GroupSearchRow {
                    required property var modelData
                    width: column.width
                    record: modelData
                    keyword: page.keyword
                }
                onMore: page.openMore("SearchGroupChatsPage")
            }

            SearchSection {
                objectName: "searchChats"
                width: parent.width
                heading: L.lg("Chat records")
                moreText: L.lg("More chat records")
                rows: page.chats
                delegate: ChatRecordRow {
                    required property var modelData
                    width: column.width
                    record: modelData
                    searchKeyword: page.keyword
                }
                onMore: page.openMore("SearchChatPage")
            }
        }
    }
}
