import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A group found by a search: its title with the keyword highlighted; a tap opens its chat.
ListCell {
    id: cell

    property var record: ({})

    objectName: "searchGroupRow"
    title: record && record.title ? String(record.title) : ""
    goNext: false
    icon: VymAvatar { size: Units.u(80); record: cell.record }
    bottomLineHeight: 1
    bottomLineWidget: SearchDivider {}
    onTap: AppRouter.toChat(cell.record)
}
