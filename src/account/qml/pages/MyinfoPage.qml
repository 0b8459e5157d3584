import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The signed-in user's own record and the entry to every change of it. Follows
// Global.userInfo, so each editor's success shows here without a reload.
Rectangle {
    id: page
    objectName: "MyinfoPage"

    property var navEntry: null
    readonly property var record: Global.userInfo
    readonly property string phoneText: AccountPages.phoneText(record)

    color: Theme.pageBackground

    function edit(field) {
        UI.fullScreenPopup(Qt.resolvedUrl("EditFieldPage.qml"),
                           { properties: { field: field, value: ShellHelpers.text(page.record[field]) } })
    }

    function changeAvatar() {
        AccountPages.chooseAvatar().then(function (path) {
            if (path)
                AccountPages.changeAvatar(path)
        })
    }

    TitledBar {
        id: bar
        title: L.lg("My info")
    }

    component ValueText: Text {
        property string value
        width: Math.min(implicitWidth, Units.u(400))
        text: value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Units.u(Theme.titleSmall.size)
        color: Theme.secondaryText
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: parent.width

            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "avatarRow"
                    width: parent.width
                    title: L.lg("Avatar")
                    trailing: VymAvatar { record: page.record; size: Units.u(80) }
                    onTap: page.changeAvatar()
                }
                CardDivider {}
                AccountRow {
                    objectName: "nameRow"
                    width: parent.width
                    title: L.lg("Name")
                    trailing: ValueText { value: ShellHelpers.text(page.record.name) }
                    onTap: page.edit("name")
                }
                CardDivider {}
                AccountRow {
                    objectName: "usernameRow"
                    width: parent.width
                    title: L.lg("ID")
                    trailing: ValueText { value: ShellHelpers.text(page.record.username) }
                    onTap: page.edit("username")
                }
                CardDivider {}
                AccountRow {
                    objectName: "phoneRow"
                    width: parent.width
                    title: L.lg("Phone")
                    trailing: ValueText {
                        value: page.phoneText !== "" ? page.phoneText : L.lg("Phone number not bound")
                    }
                    onTap: UI.fullScreenPopup(Qt.resolvedUrl("BondPhonePage.qml"), { properties: { phone: page.phoneText } })
                }
                CardDivider {}
                AccountRow {
                    objectName: "qrRow"
                    width: parent.width
                    title: L.lg("My QR code")
                    trailing: Image {
                        width: Units.u(32)
                        height: Units.u(32)
                        source: ImageSource.url("assets/images/qr_grey.png")
                        sourceSize: Qt.size(width * 2, height * 2)
                    }
                    onTap: AppRouter.navigateTo("/pages/my_qr")
                }
            }

            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "homepageRow"
                    width: parent.width
                    title: L.lg("Home page")
                    trailing: ValueText {
                        value: !page.record.has_homepage ? L.lg("No home page") : ShellHelpers.text(page.record.homepage)
                    }
                    onTap: page.edit("homepage")
                }
                CardDivider {}
                AccountRow {
                    objectName: "bioRow"
                    width: parent.width
                    title: L.lg("Bio")
                    trailing: ValueText {
                        value: !page.record.has_bio ? L.lg("No Bio") : ShellHelpers.text(page.record.bio)
                    }
                    onTap: page.edit("bio")
                }
            }

            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "passwordRow"
                    width: parent.width
                    title: L.lg("Set password")
                    onTap: UI.fullScreenPopup(Qt.resolvedUrl("EditPasswordPage.qml"),
                                              { properties: { password: page.record.password === true } })
                }
            }
        }
    }
}
