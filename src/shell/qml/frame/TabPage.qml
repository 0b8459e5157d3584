pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// The signed-in home frame: the tab rail with the "my" button at its foot, the page
// header, the list pane with the current tab's page and the page area with its own
// navigator. Only the desktop layout is built (Global.isPc always holds here).
Rectangle {
    id: page

    property var navEntry: null
    readonly property TabPageState tabState: frameState
    readonly property alias header: header
    readonly property alias pageArea: inner

    // One rail item per visible tab; the badge is the sum of the tab's badge map.
    readonly property var navItems: {
        const out = []
        const tabs = frameState.tabs
        for (let i = 0; i < tabs.length; ++i) {
            const tab = tabs[i]
            out.push({
                name: tab.name,
                icon: tab.icon,
                activeIcon: tab.activeIcon,
                label: L.lg(tab.label),
                badge: tab.badgeSum
            })
        }
        return out
    }

    // The window's colour is beneath already (see EntrySlot): a full-size layer of it
    // again would only be filled once more at every frame.
    color: "transparent"

    TabPageState { id: frameState }

    ItemSlot {
        id: railLoader
        width: item ? item.implicitWidth : 0
        height: parent.height
        fill: true
        fillHeight: true
        component: AppRouter.showBottomTabBar ? railComponent : null
    }

    Component {
        id: railComponent
        Item {
            implicitWidth: rail.implicitWidth + 1
            BottomNavBar {
                id: rail
                objectName: "tabRail"
                width: implicitWidth
                height: parent.height
                vertical: true
                thickness: 65
                backgroundColor: "#EEEEEE"
                iconSize: Units.u(58)
                itemSpacing: Units.u(60)
                items: page.navItems
                currentIndex: frameState.currentIndex
                leading: Component { Item { height: Units.u(50) } }
                trailing: Component {
                    Column {
                        Item {
                            width: parent.width
                            height: myBadge.height
                            VymBadge {
                                id: myBadge
                                objectName: "myBadge"
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Units.u(68)
                                height: Units.u(68)
                                count: frameState.myBadgeSum
                                VymButtonWidget {
                                    objectName: "myButton"
                                    width: Units.u(68)
                                    height: Units.u(68)
                                    onTap: AppRouter.navigateTo("/pages/my")
                                    Image {
                                        width: Units.u(68)
                                        height: Units.u(68)
                                        source: ImageSource.url("assets/images/my_1.png")
                                        sourceSize: Qt.size(width * 2, height * 2)
                                        fillMode: Image.PreserveAspectFit
                                    }
                                }
                            }
                        }
                        Item { width: 1; height: Units.u(50) }
                    }
                }
                onTapped: function (index) { frameState.onItemTapped(index) }
            }
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: "#E0E0E0"
            }
        }
    }

    ColumnLayout {
        x: railLoader.width
        width: parent.width - railLoader.width
        height: parent.height
        spacing: 0

        PcPageHeader {
            id: header
            objectName: "pageHeader"
            Layout.fillWidth: true
        }

        InnerPageWidget {
            id: inner
            objectName: "innerPage"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The tab pager: one page per visible tab, made when first shown and kept.
            StackLayout {
                id: pager
                objectName: "tabPager"
                anchors.fill: parent
                currentIndex: frameState.currentIndex
                Repeater {
                    model: frameState.tabs
                    delegate: Item {
                        id: slot
                        required property var modelData
                        required property int index
                        readonly property string tabName: modelData.name
                        readonly property bool current: index === frameState.currentIndex
                        property Item view: null
                        onCurrentChanged: ensureView()
                        Component.onCompleted: ensureView()
                        function ensureView() {
                            if (!current || view)
                                return
                            view = ViewFactory.create(AppRouter.pageSource(modelData.page), slot,
                                                      { pageName: modelData.page })
                            if (view)
                                view.anchors.fill = slot
                        }
                    }
                }
            }
        }
    }
}
