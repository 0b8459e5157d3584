pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The page bar: a back button whenever the page can go back (a given `leading` replaces
// it), the title part in the middle and the trailing part on the right. Whether the page
// can go back is decided once, when the bar is made.
Item {
    id: root

    property color backgroundColor: Theme.navigationBar
    property color badgeColor: "#F44336"
    property int badgeCount: 0
    property Component leading: null
    property Component middle: null
    property Component trailing: null
    property bool showBorder: true
    // The navigator of the page; found from the bar's place when not given.
    property var navigator: null

    readonly property bool canGoBack: _canGoBack
    property bool _canGoBack: false

    implicitHeight: 44
    implicitWidth: 320

    Component.onCompleted: {
        if (!navigator)
            navigator = ShellNavigation.navigatorOf(root)
        _canGoBack = !!navigator && navigator.canPop === true
    }

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
    }

    ItemSlot {
        id: leadingPart
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        component: !!root.leading ? root.leading : (root._canGoBack ? backButton : null)
    }

    ItemSlot {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Math.max(leadingPart.width, trailingPart.width) - 24)
        fill: true
        component: root.middle
    }

    ItemSlot {
        id: trailingPart
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        component: root.trailing
    }

    Rectangle {
        visible: root.showBorder
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.5
        color: Theme.divider
    }

    Component {
        id: backButton
        Item {
            objectName: "backButton"
            implicitWidth: backRow.implicitWidth + 10
            implicitHeight: 44
            Row {
                id: backRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                // The back chevron.
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.u(44)
                    height: Units.u(44)
                    source: ImageSource.url("assets/images/back.png")
                    sourceSize: Qt.size(width * 2, height * 2)
                    fillMode: Image.PreserveAspectFit
                }
                Rectangle {
                    objectName: "backBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.badgeCount >= 1
                    height: 20
                    width: Math.max(20, backValue.implicitWidth + 10)
                    radius: 10
                    color: root.badgeColor
                    BadgeValue {
                        id: backValue
                        anchors.centerIn: parent
                        count: root.badgeCount
                        minSize: 12
                        fontSize: 14
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (root.navigator && root.navigator.canPop) root.navigator.pop()
            }
        }
    }
}
