import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A contact found by a search: the name with the keyword highlighted and, for a contact
// with a nickname, "Nick:" and the nickname; a tap opens the chat with the contact.
ListCell {
    id: cell

    property var record: ({})
    readonly property string nick: record && record.user_nick ? String(record.user_nick) : ""

    objectName: "searchContactRow"
    title: record && record.name ? String(record.name) : ""
    goNext: false
    icon: VymAvatar { size: Units.u(80); record: cell.record }
    subtitle: cell.nick === "" ? null : nickLine
    bottomLineHeight: 1
    bottomLineWidget: Item {
        height: 1
        Rectangle { x: Units.u(30); width: parent.width - Units.u(30); height: 1; color: Theme.divider }
    }
    onTap: AppRouter.toChat(cell.record)

    readonly property Item nickLine: Row {
        Text {
            objectName: "searchContactNickLabel"
            text: L.lg("Nick") + ":"
            textFormat: Text.PlainText
            font.pixelSize: Units.u(Theme.bodyMedium.size)
            color: Theme.bodyMedium.color
        }
        KeywordText {
            objectName: "searchContactNick"
            text: cell.nick
            keyword: cell.keyword
        }
    }
}
