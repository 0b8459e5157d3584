import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// "General settings": language, devices, version and update check, the agreement and
// privacy pages, account cancellation and logout.
Rectangle {
    id: page
    objectName: "SettingsPage"

    property var navEntry: null

    color: Theme.pageBackground

    function logout() {
        UI.confirm(L.lg("Are you sure to exit the current account?"), function () {
            UserAction.logout()
        })
    }

    TitledBar {
        id: bar
        title: L.lg("General settings")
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
                    objectName: "languageRow"
                    width: parent.width
                    title: L.lg("Language")
                    onTap: AppRouter.navigateTo("/pages/language")
                }
            }
            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "devicesRow"
                    width: parent.width
                    title: L.lg("Logged in device management")
                    onTap: AppRouter.navigateTo("/pages/devices")
                }
            }
            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "versionRow"
                    width: parent.width
                    title: L.lg("Software version")
                    goNext: false
                    trailing: Text {
                        objectName: "versionText"
                        text: AccountPages.versionText(Global.systemInfo)
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(Theme.titleSmall.size)
                        color: Theme.secondaryText
                    }
                    onTap: Global.startCheckUpdate()
                }
                CardDivider {}
                AccountRow {
                    width: parent.width
                    title: L.lg("User agreement")
                    onTap: AppRouter.goToUrl(AccountPages.agreementUrl())
                }
                CardDivider {}
                AccountRow {
                    width: parent.width
                    title: L.lg("Privacy policy")
                    onTap: AppRouter.goToUrl(AccountPages.privacyUrl())
                }
                CardDivider {}
                AccountRow {
                    objectName: "removeRow"
                    width: parent.width
                    title: L.lg("Account cancellation")
                    onTap: AppRouter.navigateTo("/pages/remove")
                }
            }
            Item { width: 1; height: Units.u(60) }
            Item {
                width: parent.width
                height: logoutRow.implicitHeight
                Rectangle {
                    anchors.fill: logoutRow
                    radius: Units.u(30)
                    color: Theme.background
                }
                AccountRow {
                    id: logoutRow
                    objectName: "logoutRow"
                    x: Units.u(Global.pagePadding)
                    width: parent.width - 2 * Units.u(Global.pagePadding)
                    title: L.lg("Logout")
                    titleColor: "#F44336"
                    iconPath: "assets/images/exit_ico.png"
                    goNext: false
                    onTap: page.logout()
                }
            }
            Item { width: 1; height: Units.u(60) }
        }
    }
}
