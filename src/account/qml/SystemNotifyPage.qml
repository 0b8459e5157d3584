pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The system notices, ten a page; the next page loads at the end of the list.
Rectangle {
    id: page
    objectName: "SystemNotifyPage"

    property var navEntry: null
    readonly property alias notices: notices
    readonly property real _pad: Units.u(Global.pagePadding)

    color: Theme.pageBackground

    function retry() {
        UI.showLoading()
        // The task ends either way; a failure it has written to the console.
        notices.loadNow().then(function () { UI.dismissLoading() })
    }

    NoticeList { id: notices }
    Component.onCompleted: notices.loadNow()

    VymNavigationBar {
        id: bar
        width: parent.width
        middle: Component {
            Text {
                text: L.lg("Notifications")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(Theme.headlineSmall.size)
                font.weight: Theme.headlineSmall.weight
                color: Theme.headlineSmall.color
            }
        }
    }

    SlotListView {
        id: list
        objectName: "noticeList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page._pad
        x: page._pad
        width: parent.width - 2 * page._pad
        visible: notices.notices.count > 0
        clip: true
        model: notices.notices
        onAtYEndChanged: if (atYEnd && notices.hasMore) notices.loadNextNow()
        onContentHeightChanged: if (atYEnd && notices.hasMore) notices.loadNextNow()
        delegate: NotifyItem {
            required property var record
            width: list.width
            notice: record
        }
        footerContent: Item {
            width: list.width
            height: notices.hasMore ? 40 : 0
            BusyIndicator {
                objectName: "noticeSpinner"
                anchors.centerIn: parent
                visible: notices.hasMore
                running: visible
                width: 20; height: 20
            }
        }
    }

    Column {
        objectName: "noticeEmpty"
        visible: notices.notices.count === 0
        anchors.top: bar.bottom
        anchors.topMargin: Units.u(120)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Units.u(20)
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.u(500); height: width
            source: ImageSource.url("assets/images/no_message_2.png")
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: Image.PreserveAspectFit
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("No data")
            textFormat: Text.PlainText
            color: "#999999"
            font.pixelSize: Units.u(30)
        }
        Text {
            objectName: "noticeRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("Click to obtain data")
            textFormat: Text.PlainText
            color: Theme.primary
            font.pixelSize: Units.u(28)
            MouseArea { anchors.fill: parent; onClicked: page.retry() }
        }
    }
}
