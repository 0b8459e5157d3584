pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The camera scanner: the live picture with the sweeping line, the back button, "My QR
// code" and "Album", the pull-up card with the last result and, in the mode "all", the
// tabs "Normal mode" and "Text mode".
Rectangle {
    id: page
    objectName: "ScanPage"

    property var navEntry: null
    property var params: ({})
    readonly property alias scanState: scan
    readonly property bool hasTabs: scan.tabs.length > 0
    readonly property bool withCard: scan.mode !== ScanPageState.OnlyBackResult

    color: "black"

    // Before the first Multimedia item: GStreamer is prepared first.
    MediaSetup {}

    ScanPageState {
        id: scan
        params: page.params
        navEntry: page.navEntry
        preview: camera
    }

    Item {
        id: main
        anchors.top: parent.top
        width: parent.width
        height: parent.height - (page.hasTabs ? tabBar.height : 0)

        // The scanner view.
        Item {
            id: scanner
            anchors.fill: parent

            VideoOutput {
                id: camera
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
            }

            PinchArea {
                anchors.fill: parent
                onPinchUpdated: (pinch) => scan.pinch(pinch.scale)
                MouseArea {
                    anchors.fill: parent
                    onDoubleClicked: scan.doubleTap()
                }
            }

            ScanLine {
                x: 20
                y: 50
                width: parent.width - 40
                height: Math.max(0, parent.height - 50 - 180)
            }

            Image {
                objectName: "scanBack"
                x: 30
                y: 30
                width: 25
                height: 25
                source: ImageSource.url("assets/images/left_arrow.png")
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: scan.close(undefined)
                }
            }

            Column {
                x: 30
                width: parent.width - 60
                anchors.bottom: parent.bottom
                anchors.bottomMargin: page.hasTabs ? 50 : 70
                spacing: 16

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L.lg("Identify QR code/barcode")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(28)
                    color: "white"
                }

                Item {
                    visible: !scan.onlyFromCamera
                    width: parent.width
                    height: myQr.height

                    VymButtonWidget {
                        id: myQr
                        objectName: "scanMyQr"
                        anchors.left: parent.left
                        onTap: scan.openMyQr()
                        Column {
                            spacing: 4
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 55
                                height: 55
                                source: ImageSource.url("assets/images/qrcode.png")
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L.lg("My QR code")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: "white"
                            }
                        }
                    }

                    VymButtonWidget {
                        objectName: "scanAlbum"
                        anchors.right: parent.right
                        onTap: scan.pickFromAlbum()
                        Column {
                            spacing: 4
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 55
                                height: 55
                                source: ImageSource.url("assets/images/album.png")
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L.lg("Album")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: "white"
                            }
                        }
                    }
                }
            }
        }

        // The result card, pulled up and pushed down by the user.
        Rectangle {
            id: card
            objectName: "scanResultCard"
            visible: page.withCard
            width: parent.width
            height: parent.height - openTop
            radius: 12
            color: "white"

            readonly property real closedTop: main.height - (page.hasTabs ? 30 : 50)
            readonly property real openTop: main.height * 0.3
            readonly property bool open: scan.cardState === ScanPageState.Uncollapsed

            y: open ? openTop : closedTop
            Behavior on y {
                enabled: !handle.drag.active
                NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
            }

            MouseArea {
                id: handle
                anchors.fill: parent
                drag.target: card
                drag.axis: Drag.YAxis
                drag.minimumY: card.openTop
                drag.maximumY: card.closedTop
                onReleased: {
                    const up = card.y < (card.openTop + card.closedTop) / 2
                    scan.cardState = up ? ScanPageState.Uncollapsed : ScanPageState.Collapsed
                    card.y = Qt.binding(() => card.open ? card.openTop : card.closedTop)
                }
            }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 36
                height: 4
                radius: 2
                color: "#DDDDDD"
            }

            // Collapsed, only the grip shows; the content starts below it.
            Column {
                x: 20
                y: 34
                width: parent.width - 40
                spacing: 12

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L.lg("Scan result")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.text
                }

                readonly property bool hasResult: scan.resultText !== undefined && scan.resultText !== null
                                                 && String(scan.resultText) !== ""

                TextEdit {
                    objectName: "scanResultText"
                    visible: parent.hasResult
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    text: parent.hasResult ? String(scan.resultText) : ""
                    font.pixelSize: Units.u(28)
                    color: "black"
                }

                Item { visible: parent.hasResult; width: 1; height: Units.u(100) - parent.spacing }

                SmallButton {
                    objectName: "scanCopy"
                    visible: parent.hasResult
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L.lg("Copy to clipboard")
                    onTap: scan.copyResult()
                }

                Text {
                    visible: !parent.hasResult
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L.lg("Scan code data is empty")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.secondaryText
                }
            }
        }
    }

    // The tabs of the mode "all".
    Rectangle {
        id: tabBar
        visible: page.hasTabs
        anchors.bottom: parent.bottom
        width: parent.width
        height: 50
        color: Theme.bottomBarBackground

        Rectangle {
            width: parent.width
            height: 0.5
            color: Theme.divider
        }

        Row {
            anchors.centerIn: parent
            spacing: 40

            Repeater {
                model: scan.tabs
                delegate: Item {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property bool current: index === scan.currentTab
                    objectName: "scanTab" + index
                    width: tabTitle.implicitWidth
                    height: 40

                    Text {
                        id: tabTitle
                        anchors.centerIn: parent
                        text: tab.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.bold: parent.current
                        color: parent.current ? Theme.bottomBarSelected : Theme.bottomBarUnselected
                    }
                    Rectangle {
                        visible: parent.current
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: tabTitle.bottom
                        anchors.topMargin: 2
                        width: 5
                        height: 5
                        radius: 2.5
                        color: Theme.bottomBarSelected
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: scan.selectTab(tab.index)
                    }
                }
            }
        }
    }
}
