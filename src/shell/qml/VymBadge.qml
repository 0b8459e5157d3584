import QtQuick
import Kavrel.Shell

// A red badge with the count over the child's top-right corner; nothing below 1.
Item {
    id: root

    default property alias content: box.data
    property int count: 0
    readonly property bool badgeShown: count >= 1

    implicitWidth: box.childrenRect.width > 0 ? box.childrenRect.width : (badgeShown ? badge.width : 0)
    implicitHeight: box.childrenRect.height > 0 ? box.childrenRect.height : (badgeShown ? badge.height : 0)

    Item {
        id: box
        anchors.fill: parent
    }

    Rectangle {
        id: badge
        visible: root.badgeShown
        readonly property bool alone: box.children.length === 0
        x: alone ? 0 : root.width - width / 2 - 2
        y: alone ? 0 : -height / 2 + 2
        width: Math.max(height, value.implicitWidth + 8)
        height: value.implicitHeight + 4
        radius: height / 2
        color: "#F44336"
        BadgeValue {
            id: value
            anchors.centerIn: parent
            count: root.count
            minSize: 8
            fontSize: 10
        }
    }
}
