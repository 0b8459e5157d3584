import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A chat holding matches of the keyword, with their number; a tap lists the matches.
// `highlight` colours the keyword in the title.
ListCell {
    id: cell

    property var record: ({})
    property string searchKeyword
    property bool highlight: true

    objectName: "chatRecordRow"
    title: record && record.title ? String(record.title) : ""
    keyword: highlight ? searchKeyword : ""
    goNext: false
    icon: VymAvatar { size: Units.u(80); record: cell.record }
    subtitle: Text {
        objectName: "chatRecordCount"
        text: L.lg("%count% related chat records", { count: String(cell.record && cell.record.count ? cell.record.count : 0) })
        textFormat: Text.PlainText
        font.pixelSize: Units.u(Theme.bodyMedium.size)
        color: Theme.bodyMedium.color
    }
    bottomLineHeight: 1
    bottomLineWidget: SearchDivider {}
    onTap: UI.fullScreenPopup("SearchChatDetailsPage",
                              { properties: { chat: cell.record, keyword: cell.searchKeyword } })
}
