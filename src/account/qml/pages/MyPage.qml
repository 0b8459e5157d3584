import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The "Me" page: the user's header, the system notices with their count, the entries
// to the profile and both settings pages, and the service centre. On the desktop it
// opens in the page area and carries a close button.
Rectangle {
    id: page
    objectName: "MyPage"

    property var navEntry: null
    readonly property var record: Global.userInfo
    property int noticeCount: 0

    color: Theme.pageBackground

    function recount() {
        const tab = AppRouter.getTabPageByName("my")
        const badges = tab ? tab.badges : {}
        page.noticeCount = badges && badges.system !== undefined ? Number(badges.system) || 0 : 0
    }

    function openNotices() {
        // The badge goes first, even if the notices page fails to load.
        WidgetNotify.notifyApi(0, true)
        AppRouter.navigateTo("/pages/system_notify")
    }

    Component.onCompleted: {
        recount()
        UserAction.loadInfo()
    }

    Connections {
        target: AppRouter
        function onTabListChanged() { page.recount() }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: parent.width

            Item {
                id: header
                width: parent.width
                height: Units.u(100) + avatarBox.height + Units.u(40)

                Image {
                    width: parent.width
                    source: ImageSource.url("assets/images/uc_top_bg.png")
                    fillMode: Image.PreserveAspectFit
                }

                Row {
                    x: Units.u(Global.pagePadding)
                    y: Units.u(100)
                    spacing: Units.u(30)

                    Rectangle {
                        id: avatarBox
                        objectName: "myAvatar"
                        width: Units.u(126)
                        height: Units.u(126)
                        radius: width / 2
                        color: "transparent"
                        border.width: Units.u(2)
                        border.color: "#BBDEFB"
                        VymAvatar {
                            anchors.centerIn: parent
                            record: page.record
                            size: parent.width - 2 * parent.border.width
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: AppRouter.navigateTo("/pages/myinfo")
                        }
                    }

                    Column {
                        anchors.verticalCenter: avatarBox.verticalCenter
                        width: header.width - avatarBox.width - Units.u(30) - 2 * Units.u(Global.pagePadding)
                        spacing: Units.u(10)
                        Text {
                            objectName: "myName"
                            width: parent.width
                            elide: Text.ElideRight
                            text: page.record.name ? ShellHelpers.text(page.record.name) : L.lg("Please login")
                            textFormat: Text.PlainText
                            font.pixelSize: Units.u(Theme.headlineSmall.size)
                            font.weight: Theme.headlineSmall.weight
                            color: Theme.headlineSmall.color
                        }
                        Item {
                            width: parent.width
                            height: Math.max(account.implicitHeight, Units.u(32))
                            Text {
                                id: account
                                objectName: "myAccount"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - qr.width - Units.u(10)
                                elide: Text.ElideRight
                                text: L.lg("Account") + "：" + (page.record.username ? ShellHelpers.text(page.record.username) : L.lg("No login"))
                                textFormat: Text.PlainText
                                font.pixelSize: Units.u(Theme.titleSmall.size)
                                color: Theme.secondaryText
                            }
                            Image {
                                id: qr
                                objectName: "myQrButton"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: Units.u(32)
                                height: Units.u(32)
                                source: ImageSource.url("assets/images/qr_grey.png")
                                sourceSize: Qt.size(width * 2, height * 2)
                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -Units.u(10)
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: AppRouter.navigateTo("/pages/my_qr")
                                }
                            }
                        }
                    }
                }

                // The desktop's close button.
                Item {
                    objectName: "myClose"
                    visible: Global.isPc && !!page.navEntry
                    anchors.right: parent.right
                    anchors.rightMargin: Units.u(30)
                    y: Units.u(30)
                    width: Units.u(42)
                    height: Units.u(42)
                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width * 1.2; height: Units.u(3); radius: height / 2
                        rotation: 45
                        color: Theme.secondaryText
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width * 1.2; height: Units.u(3); radius: height / 2
                        rotation: -45
                        color: Theme.secondaryText
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (page.navEntry) page.navEntry.close()
                    }
                }
            }

            Item { width: 1; height: Units.u(Global.pagePadding) }

            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "noticeRow"
                    width: parent.width
                    title: L.lg("Notifications")
                    iconPath: "assets/images/noti_c.png"
                    trailing: Rectangle {
                        objectName: "noticeBadge"
                        visible: page.noticeCount >= 1
                        height: 20
                        width: Math.max(20, badgeValue.implicitWidth + 10)
                        radius: 10
                        color: "#F44336"
                        BadgeValue {
                            id: badgeValue
                            anchors.centerIn: parent
                            count: page.noticeCount
                            minSize: 12
                            fontSize: 14
                        }
                    }
                    onTap: page.openNotices()
                }
            }
            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "myInfoRow"
                    width: parent.width
                    title: L.lg("My info")
                    iconPath: "assets/images/user_c.png"
                    onTap: AppRouter.navigateTo("/pages/myinfo")
                }
                CardDivider {}
                AccountRow {
                    objectName: "accountSettingsRow"
                    width: parent.width
                    title: L.lg("Account settings")
                    iconPath: "assets/images/setting_user_c.png"
                    onTap: AppRouter.navigateTo("/pages/setting")
                }
                CardDivider {}
                AccountRow {
                    objectName: "generalSettingsRow"
                    width: parent.width
                    title: L.lg("General settings")
                    iconPath: "assets/images/setting_c.png"
                    onTap: AppRouter.navigateTo("/pages/settings")
                }
            }
            CardBox {
                width: parent.width
                AccountRow {
                    objectName: "serviceRow"
                    width: parent.width
                    title: L.lg("Service center")
                    iconPath: "assets/images/service_c.png"
                    onTap: AppRouter.navigateTo(AccountPages.serviceCenterUrl())
                }
            }
            Item { width: 1; height: Units.u(Global.pagePadding) }
        }
    }
}
