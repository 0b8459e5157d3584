pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The tab bar: a rail down the left edge (vertical, the desktop) or a bar along the
// bottom with labels (the phone). Items are {icon, activeIcon, label, badge}; the icons
// are asset paths drawn iconSize square.
Rectangle {
    id: bar

    property var items: []
    property int currentIndex: 0
    property var backgroundColor: undefined
    property real thickness: vertical ? 65 : 60
    property real itemSpacing: Units.u(60)
    property real iconSize: Units.u(58)
    property bool vertical: false
    property Component leading: null
    property Component trailing: null
    // Safe insets kept free: left for the rail, bottom for the bar.
    property real leftInset: 0
    property real bottomInset: 0

    signal tapped(int index)

    color: backgroundColor !== undefined && backgroundColor !== null ? backgroundColor : Theme.bottomBarBackground
    implicitWidth: vertical ? thickness + leftInset : 0
    implicitHeight: vertical ? 0 : thickness + bottomInset

    component Badge: Rectangle {
        property int count: 0
        visible: count >= 1
        width: Math.max(height, value.implicitWidth + 8)
        height: value.implicitHeight + 4
        radius: height / 2
        color: "#F44336"
        BadgeValue {
            id: value
            objectName: "tabBadgeValue"
            anchors.centerIn: parent
            count: parent.count
            minSize: 8
            fontSize: 10
        }
    }

    component TabIcon: Item {
        property var item
        property bool current: false
        property real size: 0
        width: size
        height: size
        Image {
            anchors.fill: parent
            source: parent.item ? ImageSource.url(parent.current ? parent.item.activeIcon : parent.item.icon) : ""
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: Image.PreserveAspectFit
        }
        Badge {
            objectName: "tabBadge"
            x: 16
            y: -10
            count: parent.item ? parent.item.badge : 0
        }
    }

    Rectangle {
        width: parent.width
        height: 1
        color: "#F2F2F2"
        z: 1
    }

    ItemSlot {
        anchors.fill: parent
        anchors.leftMargin: bar.vertical ? bar.leftInset : 0
        anchors.bottomMargin: bar.vertical ? 0 : bar.bottomInset
        fill: true
        fillHeight: true
        component: bar.vertical ? railLayout : barLayout
    }

    Component {
        id: railLayout
        Column {
            ItemSlot {
                id: leadingView
                width: parent.width
                fill: true
                component: bar.leading
            }
            ListView {
                id: railList
                objectName: "railItems"
                width: parent.width
                height: parent.height - leadingView.height - trailingView.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: bar.items
                delegate: Item {
                    id: railItem
                    required property var modelData
                    required property int index
                    objectName: "railItem"
                    readonly property bool current: index === bar.currentIndex
                    readonly property int badge: modelData.badge
                    width: ListView.view.width
                    height: icon.height + bar.itemSpacing
                    TabIcon {
                        id: icon
                        anchors.centerIn: parent
                        item: railItem.modelData
                        current: railItem.current
                        size: bar.iconSize
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.leftMargin: 5
                        anchors.rightMargin: 5
                        cursorShape: Qt.PointingHandCursor
                        onClicked: bar.tapped(railItem.index)
                    }
                }
            }
            ItemSlot {
                id: trailingView
                width: parent.width
                fill: true
                component: bar.trailing
            }
        }
    }

    Component {
        id: barLayout
        Row {
            Repeater {
                model: bar.items
                delegate: Item {
                    id: barItem
                    required property var modelData
                    required property int index
                    objectName: "barItem"
                    readonly property bool current: index === bar.currentIndex
                    width: bar.items.length > 0 ? bar.width / bar.items.length : 0
                    height: bar.thickness
                    Column {
                        anchors.centerIn: parent
                        spacing: 2
                        TabIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            item: barItem.modelData
                            current: barItem.current
                            size: bar.iconSize
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, barItem.width - 10)
                            text: barItem.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: barItem.current ? Theme.bottomBarSelected : Theme.bottomBarUnselected
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: bar.tapped(barItem.index)
                    }
                }
            }
        }
    }
}
