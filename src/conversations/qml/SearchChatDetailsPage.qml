pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// One chat's text messages holding the keyword, newest first, 50 at a time, under the
// chat itself ("Current chat"); a row opens the chat.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    // The chat as the opener gives it (a map of its fields), and as the search takes it.
    property var chat: ({})
    readonly property var conversation: ChatLogic.named(chat)
    property string keyword
    readonly property SearchRecordsPager pager: SearchRecordsPager {
        query: function (sequence, keyword, offset) {
            return Search.messages(sequence, page.conversation, keyword, offset)
        }
    }

    objectName: "searchChatDetailsPage"
    color: Theme.pageBackground

    Component.onCompleted: pager.search(keyword)

    VymSearchBox {
        id: box
        objectName: "searchChatDetailsBox"
        width: parent.width
        keyword: page.keyword
        autofocus: true
        onChanged: function (t) { page.pager.search(t) }
        onSubmitted: function (t) { page.pager.search(t) }
    }

    Column {
        id: current
        anchors.top: box.bottom
        width: parent.width

        SearchHeading {
            width: parent.width
            text: L.lg("Current chat")
        }
        ListCell {
            objectName: "currentChat"
            width: parent.width
            title: page.chat && page.chat.title ? String(page.chat.title) : ""
            style: ({ size: 28, weight: Font.Bold, color: "#448AFF" })
            enableHover: false
            icon: VymAvatar { size: Units.u(80); record: page.chat }
            onTap: AppRouter.toChat(page.chat)
        }
    }

    SearchHint {
        visible: page.pager.rows.count === 0
        anchors.top: current.bottom
        anchors.topMargin: Units.u(120)
        anchors.horizontalCenter: parent.horizontalCenter
        keyword: page.pager.keyword
        hint: "Search chat records"
    }

    SearchRecordsList {
        objectName: "searchChatDetailsRows"
        visible: page.pager.rows.count > 0
        anchors.top: current.bottom
        anchors.topMargin: Units.u(20)
        anchors.bottom: parent.bottom
        width: parent.width
        pager: page.pager
        delegate: ListCell {
            id: cell
            required property var result
            readonly property var record: result
            objectName: "chatMessageRow"
            width: ListView.view.width
            title: record.name ? String(record.name) : ""
            goNext: false
            icon: VymAvatar { size: Units.u(80); record: cell.record }
            subtitle: KeywordText {
                objectName: "chatMessageContent"
                text: cell.record.content ? String(cell.record.content) : ""
                keyword: page.pager.keyword
                maxLines: 2
            }
            bottomLineHeight: 1
            bottomLineWidget: SearchDivider {}
            onTap: AppRouter.toChat({ uuid: cell.record.uuid, user_id: cell.record.user_id,
                                      group_id: cell.record.group_id })
        }
    }
}
