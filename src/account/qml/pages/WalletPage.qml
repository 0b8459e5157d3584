import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The available and unavailable balance of the user record, redrawn with the record.
Rectangle {
    id: page
    objectName: "WalletPage"

    property var navEntry: null
    readonly property var record: Global.userInfo

    color: Theme.pageBackground

    Component.onCompleted: UserAction.loadInfo()

    TitledBar {
        id: bar
        title: L.lg("My wallet")
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: card.height + Units.u(40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: card
            x: Units.u(Global.pagePadding)
            y: Units.u(20)
            width: parent.width - 2 * Units.u(Global.pagePadding)
            height: Units.u(310)

            Image {
                anchors.fill: parent
                source: ImageSource.url("assets/images/wallet_bg.png")
                fillMode: Image.Stretch
            }

            Column {
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: L.lg("Available balance")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(24)
                    color: "#BBDEFB"
                }
                Item { width: 1; height: Units.u(10) }
                Text {
                    objectName: "walletMoney"
                    text: AccountPages.walletAmount(page.record.money)
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(40)
                    font.bold: true
                    color: "white"
                }
                Item { width: 1; height: Units.u(30) }
                Row {
                    spacing: Units.u(10)
                    Text {
                        text: L.lg("Unavailable balance")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(24)
                        color: "#BBDEFB"
                    }
                    Text {
                        objectName: "walletFrozen"
                        text: AccountPages.walletAmount(page.record.frozen)
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(24)
                        color: "white"
                    }
                }
            }

            // No action is attached yet: pressing it changes nothing.
            Rectangle {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: withdrawRow.implicitWidth + Units.u(60)
                height: Units.u(58)
                radius: Units.u(50)
                color: "white"
                Rectangle {
                    anchors.right: parent.right
                    width: parent.radius
                    height: parent.height
                    color: "white"
                }
                Row {
                    id: withdrawRow
                    anchors.centerIn: parent
                    spacing: Units.u(6)
                    Text {
                        text: L.lg("Withdrawal")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(24)
                        color: "#0D47A1"
                    }
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.u(24)
                        height: Units.u(24)
                        source: ImageSource.url("assets/images/right_arrow.png")
                        sourceSize: Qt.size(width * 2, height * 2)
                    }
                }
            }
        }
    }
}
