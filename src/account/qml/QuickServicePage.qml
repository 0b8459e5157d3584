pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The user's mini-programs: the commonly used ones as a strip, the followed ones as a
// list that loads its next page when pulled up.
Rectangle {
    id: page
    objectName: "QuickServicePage"

    property var navEntry: null
    readonly property alias lists: lists
    readonly property real _pad: Units.u(Global.pagePadding)

    color: Theme.pageBackground

    function open(item) {
        AppRouter.navigateTo(lists.link(item))
    }

    QuickServiceList { id: lists }
    Component.onCompleted: lists.start()

    VymNavigationBar {
        id: bar
        width: parent.width
        showBorder: false
        middle: Component {
            Text {
                text: L.lg("Quick service")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(Theme.headlineSmall.size)
                font.weight: Theme.headlineSmall.weight
                color: Theme.headlineSmall.color
            }
        }
    }
    VymSearchBox {
        id: search
        anchors.top: bar.bottom
        width: parent.width
        showCancel: false
        onChanged: lists.reloadNow()
        onSubmitted: lists.reloadNow()
    }

    Item {
        anchors.top: search.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        SlotListView {
            id: list
            objectName: "followedList"
            anchors.fill: parent
            clip: true
            // Pulled up to within 100 pixels of the end: the next page.
            onContentYChanged: {
                if ((dragging || flicking) && contentHeight > height
                        && contentY - originY + height >= contentHeight - 100)
                    lists.loadMoreNow()
            }
            model: lists.followed
            headerContent: Column {
                width: list.width
                Column {
                    visible: lists.commonly.length > 0
                    width: parent.width
                    Text {
                        x: page._pad
                        topPadding: Units.u(20)
                        bottomPadding: Units.u(10)
                        text: L.lg("Commonly apps")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(30)
                        font.bold: true
                        color: "#222222"
                    }
                    ListView {
                        objectName: "commonlyStrip"
                        x: page._pad
                        width: parent.width - 2 * page._pad
                        height: Units.u(190)
                        orientation: ListView.Horizontal
                        clip: true
                        model: lists.commonly
                        delegate: Item {
                            id: service
                            required property miniApp modelData
                            width: Units.u(155)
                            height: Units.u(190)
                            Column {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Units.u(135)
                                spacing: Units.u(5)
                                ServiceLogo {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Units.u(110); height: width
                                    radius: Units.u(10)
                                    source: service.modelData.logo
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: service.modelData.name
                                    textFormat: Text.PlainText
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    font.pixelSize: Units.u(26)
                                    color: "#222222"
                                }
                            }
                            MouseArea { anchors.fill: parent; onClicked: page.open(service.modelData) }
                        }
                    }
                }
                Text {
                    x: page._pad
                    topPadding: Units.u(20)
                    bottomPadding: Units.u(10)
                    text: L.lg("Followed apps")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(30)
                    font.bold: true
                    color: "#222222"
                }
                NoData {
                    visible: list.count === 0
                    width: parent.width
                    height: visible ? Units.u(400) : 0
                    loading: lists.loading
                }
            }
            delegate: Item {
                id: cell
                required property miniApp record
                width: list.width
                height: card.height + Units.u(20)
                Rectangle {
                    id: card
                    objectName: "followedCard"
                    x: page._pad
                    y: Units.u(10)
                    width: parent.width - 2 * page._pad
                    height: Math.max(Units.u(140), texts.implicitHeight) + Units.u(60)
                    radius: Units.u(20)
                    color: "white"
                    ServiceLogo {
                        id: logo
                        x: Units.u(30); y: Units.u(30)
                        width: Units.u(140); height: width
                        radius: Units.u(10)
                        source: cell.record.logo
                    }
                    Column {
                        id: texts
                        anchors.left: logo.right
                        anchors.leftMargin: Units.u(20)
                        anchors.right: parent.right
                        anchors.rightMargin: Units.u(30)
                        y: Units.u(30)
                        spacing: Units.u(22)
                        Text {
                            width: parent.width
                            text: cell.record.title
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: Units.u(30)
                            font.bold: true
                            color: "#222222"
                        }
                        TextLimitDisplay {
                            width: parent.width
                            text: cell.record.desc
                            maxLines: 2
                            color: "#999999"
                        }
                    }
                    MouseArea { anchors.fill: parent; z: -1; onClicked: page.open(cell.record) }
                }
            }
            footerContent: Item {
                objectName: "loadMoreFooter"
                width: list.width
                height: 60
                Text {
                    anchors.centerIn: parent
                    text: lists.footer === QuickServiceList.Loading ? L.lg("Loading...")
                          : lists.footer === QuickServiceList.NoMore ? ""
                          : (list.atYEnd && list.dragging ? L.lg("Release to load more") : L.lg("Pull up to load more"))
                    textFormat: Text.PlainText
                    color: "#999999"
                }
            }
        }
    }
}
