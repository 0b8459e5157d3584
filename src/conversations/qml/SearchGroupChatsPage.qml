pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The groups of the service holding the keyword: one request of up to 100.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property string keyword
    property bool loading: false
    property var groups: []

    objectName: "searchGroupChatsPage"
    color: Theme.pageBackground

    SearchSequence { id: sequence }

    // A failed request, or a reply without its last page, changes nothing more: the dots
    // stay until the next search, over the rows before.
    function search(text) {
        keyword = text
        sequence.next()
        if (text === "") {
            loading = false
            groups = []
            return
        }
        loading = true
        Search.groups(sequence, text, 100, true).then(function (rows) {
            if (!Array.isArray(rows))
                return
            page.groups = rows
            page.loading = false
        })
    }

    Component.onCompleted: if (keyword !== "") search(keyword)

    VymSearchBox {
        id: box
        objectName: "searchGroupBox"
        width: parent.width
        keyword: page.keyword
        autofocus: true
        onChanged: function (t) { page.search(t) }
        onSubmitted: function (t) { page.search(t) }
    }

    LoadingDots {
        objectName: "searchGroupLoading"
        visible: page.loading
        anchors.top: box.bottom
        anchors.topMargin: Units.u(120)
        anchors.horizontalCenter: parent.horizontalCenter
        size: Units.u(20)
        color: "#616161"
    }

    SearchHint {
        visible: !page.loading && page.groups.length === 0
        anchors.top: box.bottom
        anchors.topMargin: Units.u(120)
        anchors.horizontalCenter: parent.horizontalCenter
        keyword: page.keyword
        hint: "Search group chats"
    }

    SlotListView {
        objectName: "searchGroupRows"
        visible: !page.loading && page.groups.length > 0
        anchors.top: box.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.groups
        headerContent: SearchHeading {
            text: L.lg("Group chats")
        }
        delegate: GroupSearchRow {
            required property var modelData
            width: ListView.view.width
            record: modelData
            keyword: page.keyword
        }
    }
}
