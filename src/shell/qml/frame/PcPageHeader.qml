import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// The title bar of the home frame: the name with the push channel's state, search,
// "Clear pages", the signed-in user with the account menu, and the window buttons.
// Dragging it moves the window; a double-click maximises or restores it.
Rectangle {
    id: header

    readonly property PcControlBarController controller: barController
    readonly property int appStatus: Global.appStatus
    readonly property string statusText: {
        switch (appStatus) {
        case Global.Normal: return L.lg("Online")
        case Global.Receiving: return L.lg("Refreshing")
        default: return L.lg("Connecting")
        }
    }
    readonly property bool statusBusy: appStatus !== Global.Normal
    readonly property string userName: ShellHelpers.text(Global.userInfo.name)
    readonly property alias accountMenu: accountMenu

    // Ready-made entries of the account menu; their texts follow the language.
    property list<VymMenuElement> accountEntries: [
        VymMenuItem {
            text: L.lg("My info")
            image: "assets/images/menu_myinfo.png"
            imageSize: Units.u(40)
            onTap: AppRouter.navigateTo("/pages/myinfo")
        },
        VymMenuSeparator {},
        VymMenuItem {
            text: L.lg("Create group chat")
            image: "assets/images/group_chat.png"
            imageSize: Units.u(40)
            onTap: actions.openCreateGroup()
        },
        VymMenuItem {
            text: L.lg("Add friend")
            image: "assets/images/add_friend.png"
            imageSize: Units.u(40)
            onTap: actions.openSearchUser()
        },
        VymMenuSeparator {},
        VymMenuItem {
            text: L.lg("Logout")
            image: "assets/images/menu_logout.png"
            imageSize: Units.u(40)
            onTap: actions.confirmLogout()
        }
    ]

    color: "#F5F5F5"
    implicitHeight: content.implicitHeight + 2 * Units.u(20)

    PcControlBarController { id: barController }
    FrameActions { id: actions }

    Component.onCompleted: barController.isMaxWindow = AppWindowListener.isMaximized()

    function toggleWindowMax() {
        if (AppWindowListener.isMaximized()) {
            AppWindowListener.restore()
            barController.isMaxWindow = false
        } else {
            AppWindowListener.maximize()
            barController.isMaxWindow = true
        }
    }

    function menuEntries() {
        const out = []
        for (let i = 0; i < accountEntries.length; ++i)
            out.push(accountEntries[i])
        return out
    }

    // Drags and double-clicks anywhere on the header, its controls included; the window
    // buttons keep their own.
    WindowGestureArea {
        id: gestures
        anchors.fill: parent
        onDoubleClicked: header.toggleWindowMax()

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: Units.u(20)
            anchors.rightMargin: Units.u(20)
            anchors.topMargin: Units.u(20)
            anchors.bottomMargin: Units.u(20)
            spacing: 0

            // The name and the connection state.
            Row {
                Layout.alignment: Qt.AlignVCenter
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.lg("Kavrel")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(Theme.headlineSmall.size)
                    font.weight: Theme.headlineSmall.weight
                    color: Theme.headlineSmall.color
                }
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.u(30)
                    height: Units.u(30)
                    Rectangle {
                        anchors.centerIn: parent
                        width: Units.u(10)
                        height: width
                        radius: width / 2
                        color: Theme.primary
                    }
                }
                Rectangle {
                    objectName: "statusPill"
                    anchors.verticalCenter: parent.verticalCenter
                    width: pill.implicitWidth + 2 * Units.u(16)
                    height: pill.implicitHeight + 2
                    radius: Units.u(40)
                    color: Theme.primary
                    Row {
                        id: pill
                        anchors.centerIn: parent
                        // Keeps the first dot off the last letter.
                        spacing: header.statusBusy ? Units.u(8) : 0
                        Text {
                            objectName: "statusText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: header.statusText
                            textFormat: Text.PlainText
                            font.pixelSize: Units.u(Theme.labelSmall.size)
                            font.weight: Theme.labelSmall.weight
                            color: Theme.labelSmall.color
                        }
                        LoadingDots {
                            objectName: "statusDots"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: header.statusBusy
                            size: Units.u(32)
                            color: "white"
                        }
                    }
                }
            }

            // Search and "Clear pages", centred in what is left.
            Item {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: centre.implicitHeight
                Row {
                    id: centre
                    anchors.centerIn: parent
                    spacing: Units.u(36)

                    Rectangle {
                        objectName: "searchEntry"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.u(488)
                        height: Units.u(68)
                        radius: height / 2
                        color: "white"
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: Units.u(30)
                            spacing: Units.u(30)
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Units.u(36)
                                height: Units.u(36)
                                source: ImageSource.url("assets/images/search.png")
                                sourceSize: Qt.size(width * 2, height * 2)
                                fillMode: Image.PreserveAspectFit
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: L.lg("Search")
                                textFormat: Text.PlainText
                                color: "#B2B2B2"
                                font.pixelSize: Units.u(28)
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: actions.openSearch()
                        }
                    }

                    VymButtonWidget {
                        objectName: "clearPagesButton"
                        anchors.verticalCenter: parent.verticalCenter
                        width: clearColumn.implicitWidth
                        height: clearColumn.implicitHeight
                        onTap: AppRouter.clear()
                        Column {
                            id: clearColumn
                            spacing: Units.u(5)
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Units.u(44)
                                height: Units.u(44)
                                source: ImageSource.url("assets/images/clear.png")
                                sourceSize: Qt.size(width * 2, height * 2)
                                fillMode: Image.PreserveAspectFit
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L.lg("Clear pages")
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.pixelSize: Units.u(20)
                            }
                        }
                    }
                }
            }

            // The signed-in user and the account menu.
            Row {
                Layout.alignment: Qt.AlignVCenter
                spacing: Units.u(20)
                Text {
                    objectName: "userName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.userName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, Units.u(300))
                    font.pixelSize: Units.u(Theme.headlineSmall.size)
                    font.weight: Theme.headlineSmall.weight
                    color: Theme.headlineSmall.color
                }
                VymPopMenu {
                    id: accountMenu
                    objectName: "accountMenu"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    pressType: PressType.SingleClick
                    position: VymMenuPosition.Bottom
                    menuType: VymMenuType.Vertical
                    fontSize: Units.u(32)
                    margin: Units.u(5)
                    menuBuilder: function () { return header.menuEntries() }
                    VymAvatar {
                        record: Global.userInfo
                        size: 40
                    }
                }
            }

            Item { implicitWidth: Units.u(20) }

            PcControlBar {
                id: controlBar
                objectName: "controlBar"
                Layout.alignment: Qt.AlignVCenter
                controller: barController
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#EEEEEE"
    }
}
