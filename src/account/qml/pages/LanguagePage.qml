import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The interface language: Simplified Chinese, English, or the system's. A choice is
// stored and the whole application, this page included, follows it at once.
Rectangle {
    id: page
    objectName: "LanguagePage"

    property var navEntry: null
    readonly property var choices: [
        { title: "中文简体", code: "zh_CN" },
        { title: "English", code: "en_US" },
        { title: "", code: "" }
    ]

    color: Theme.pageBackground

    TitledBar {
        id: bar
        title: L.lg("Language")
    }

    CardBox {
        anchors.top: bar.bottom
        width: parent.width
        Repeater {
            model: page.choices
            delegate: Column {
                id: choice
                required property var modelData
                required property int index
                readonly property bool chosen: AppNotifier.locale === modelData.code
                readonly property Item checkMark: Text {
                    objectName: "languageCheck"
                    text: "\u2713"
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(30)
                    color: Theme.primary
                }
                width: parent ? parent.width : 0
                CardDivider { visible: choice.index > 0 }
                AccountRow {
                    objectName: "language_" + (choice.modelData.code !== "" ? choice.modelData.code : "system")
                    property bool chosen: choice.chosen
                    width: parent.width
                    goNext: false
                    title: choice.modelData.code !== "" ? choice.modelData.title : L.lg("Follow system")
                    titleColor: choice.chosen ? Theme.primary : undefined
                    trailing: choice.chosen ? choice.checkMark : null
                    onTap: AppNotifier.localeValue = choice.modelData.code
                }
            }
        }
    }
}
