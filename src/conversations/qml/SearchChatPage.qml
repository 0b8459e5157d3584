pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The chats holding text messages with the keyword, or titled with it, 50 at a time; a row
// lists that chat's matches.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property string keyword
    readonly property SearchRecordsPager pager: SearchRecordsPager {
        query: function (sequence, keyword, offset) {
            return Search.chats(sequence, keyword, page.pager.pageSize, offset)
        }
    }

    objectName: "searchChatPage"
    color: Theme.pageBackground

    Component.onCompleted: pager.search(keyword)

    VymSearchBox {
        id: box
        objectName: "searchChatBox"
        width: parent.width
        keyword: page.keyword
        autofocus: true
        onChanged: function (t) { page.pager.search(t) }
        onSubmitted: function (t) { page.pager.search(t) }
    }

    SearchHint {
        visible: page.pager.rows.count === 0
        anchors.top: box.bottom
        anchors.topMargin: Units.u(120)
        anchors.horizontalCenter: parent.horizontalCenter
        keyword: page.pager.keyword
        hint: "Search chat records"
    }

    SearchRecordsList {
        objectName: "searchChatRows"
        visible: page.pager.rows.count > 0
        anchors.top: box.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        pager: page.pager
        headerContent: SearchHeading {
            text: L.lg("Chat records")
        }
        delegate: ChatRecordRow {
            required property var result
            width: ListView.view.width
            record: result
            highlight: false
            searchKeyword: page.pager.keyword
        }
    }
}
