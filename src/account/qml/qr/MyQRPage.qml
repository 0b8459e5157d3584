import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The signed-in user's card: avatar, name and the user code another user scans to open
// this user's profile. Follows Global.userInfo, so another sign-in redraws it.
Rectangle {
    id: page
    objectName: "MyQRPage"

    property var navEntry: null
    readonly property var record: Global.userInfo
    readonly property string code: QrCodes.userCode(record)
    readonly property bool hasAvatar: !!record && !!record.avatar

    color: Theme.pageBackground

    Component.onCompleted: UserAction.loadInfo()

    VymNavigationBar {
        id: bar
        width: parent.width
        showBorder: false
        backgroundColor: Theme.pageBackground
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.bottom: footer.top
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: card.height + (Global.isPc ? 0 : Units.u(50))
        boundsBehavior: Flickable.StopAtBounds

        Rectangle {
            id: card
            y: Global.isPc ? 0 : Units.u(50)
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.u(690)
            height: region.height
            radius: Units.u(30)
            color: Theme.background

            // What "Save Picture" writes.
            Rectangle {
                id: region
                objectName: "qrCaptureRegion"
                width: parent.width
                height: content.implicitHeight + 2 * Units.u(50)
                radius: Units.u(30)
                color: Theme.background

                Column {
                    id: content
                    y: Units.u(50)
                    width: parent.width

                    Row {
                        x: Units.u(70)
                        spacing: Units.u(30)
                        VymAvatar {
                            record: page.record
                            size: Units.u(80)
                        }
                        Text {
                            objectName: "qrName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Units.u(450)
                            elide: Text.ElideRight
                            text: page.record && page.record.name ? String(page.record.name) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Units.u(Theme.titleLarge.size)
                            font.weight: Theme.titleLarge.weight
                            color: Theme.titleLarge.color
                        }
                    }

                    Item { width: 1; height: Units.u(80) }

                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Units.u(550)
                        height: Units.u(550)

                        QrSymbolView {
                            id: symbol
                            anchors.fill: parent
                            text: page.code
                        }

                        Rectangle {
                            objectName: "qrCentreAvatar"
                            visible: page.hasAvatar && symbol.valid
                            anchors.centerIn: parent
                            width: Units.u(90) + 2 * Units.u(5)
                            height: width
                            radius: width / 2
                            color: "white"
                            VymAvatar {
                                anchors.centerIn: parent
                                record: page.record
                                size: Units.u(90)
                            }
                        }
                    }

                    Item { width: 1; height: Units.u(80) }

                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L.lg("Use Kavrel App")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(28)
                        font.bold: true
                        color: Theme.primary
                    }

                    Item { width: 1; height: Units.u(10) }

                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: L.lg("Scan the QR code pattern above to start chatting")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(24)
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }

    Column {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width

        Item { width: 1; height: Units.u(20) }
        SmallButton {
            objectName: "saveButton"
            anchors.horizontalCenter: parent.horizontalCenter
            minWidth: Units.u(200)
            text: L.lg("Save Picture")
            onTap: QrPicture.save(region)
        }
        Item { width: 1; height: Units.u(30) }
    }
}
