import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// A group's card with the group code another user scans to reach the group's card and
// join it. Holds only its route values; nothing is fetched.
Rectangle {
    id: page
    objectName: "GroupQRPage"

    property var navEntry: null
    property var params: ({})
    property var record: ({})
    readonly property string code: record.group_id ? QrCodes.groupCode(String(record.group_id)) : ""

    color: Theme.pageBackground

    function _first(name) {
        const v = params ? params[name] : undefined
        if (v === undefined || v === null)
            return ""
        return Array.isArray(v) ? (v.length > 0 ? String(v[0]) : "") : String(v)
    }

    Component.onCompleted: page.record = { group_id: _first("group_id"), title: _first("title"), avatar: _first("avatar") }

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
        contentHeight: card.height + Units.u(50)
        boundsBehavior: Flickable.StopAtBounds

        Rectangle {
            id: card
            y: Units.u(50)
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

                    VymAvatar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        record: page.record
                        size: Units.u(94)
                    }
                    Item { width: 1; height: Units.u(20) }
                    Text {
                        objectName: "qrGroupTitle"
                        width: parent.width - Units.u(60)
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: L.lg("Group chat:%name%", { name: page.record.title ? String(page.record.title) : "" })
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(Theme.titleLarge.size)
                        font.weight: Theme.titleLarge.weight
                        color: Theme.titleLarge.color
                    }
                    Item { width: 1; height: Units.u(30) }
                    QrSymbolView {
                        objectName: "groupQrSymbol"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Units.u(550)
                        height: Units.u(550)
                        text: page.code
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
