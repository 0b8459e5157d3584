pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The devices signed in to the account, online ones first. Every device but this one
// has a context menu with "Delete".
Rectangle {
    id: page
    objectName: "DevicesPage"

    property var navEntry: null
    property var online: []
    property var offline: []

    color: Theme.pageBackground

    function load() {
        return AccountPages.loadDevices().then(function (result) {
            if (!page || !result.ok)
                return
            page.online = result.online
            page.offline = result.offline
        })
    }

    function menuFor(device) {
        if (device.is_current === true)
            return []
        return [deleteEntry.createObject(page, { device: device })]
    }

    function remove(device) {
        UI.confirm(L.lg("Confirm delete?"), function () {
            AccountPages.removeDevice(String(device.id)).then(function (ok) {
                if (ok && page)
                    page.load()
            })
        })
    }

    Component.onCompleted: load()

    Component {
        id: deleteEntry
        VymMenuItem {
            property var device
            text: L.lg("Delete")
            onTap: page.remove(device)
        }
    }

    TitledBar {
        id: bar
        title: L.lg("Logged in device management")
    }

    Component {
        id: section
        Column {
            id: sectionColumn
            property string header
            property var devices: []
            width: parent ? parent.width : 0
            Text {
                x: Units.u(Global.pagePadding) + Units.u(30)
                topPadding: Units.u(20)
                text: parent.header
                textFormat: Text.PlainText
                font.pixelSize: Units.u(Theme.titleSmall.size)
                color: Theme.secondaryText
            }
            CardBox {
                width: parent.width
                Repeater {
                    model: sectionColumn.devices
                    delegate: Column {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property bool current: modelData.is_current === true
                        readonly property Item currentMark: Text {
                            objectName: "currentDevice"
                            text: L.lg("Current device")
                            textFormat: Text.PlainText
                            font.pixelSize: Units.u(22)
                            color: Theme.primary
                        }
                        width: parent ? parent.width : 0
                        CardDivider { visible: row.index > 0 }
                        AccountRow {
                            objectName: "deviceRow"
                            property bool hasMenu: !row.current
                            width: parent.width
                            goNext: false
                            title: AccountPages.deviceTitle(row.modelData)
                            subtitle: Text {
                                text: ShellHelpers.text(row.modelData.last_time)
                                textFormat: Text.PlainText
                                font.pixelSize: Units.u(22)
                                color: Theme.hintText
                            }
                            trailing: row.current ? row.currentMark : null
                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.RightButton
                                enabled: !row.current
                                onClicked: mouse => {
                                    const entries = page.menuFor(row.modelData)
                                    if (entries.length > 0)
                                        NativeContextMenu.popup(entries, mapToGlobal(mouse.x, mouse.y))
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: parent.width
            ItemSlot {
                id: onlineSection
                objectName: "onlineSection"
                width: parent.width
                fill: true
                component: section
                onLoaded: {
                    onlineSection.item.header = Qt.binding(() => L.lg("Currently online"))
                    onlineSection.item.devices = Qt.binding(() => page.online)
                }
            }
            ItemSlot {
                id: offlineSection
                objectName: "offlineSection"
                width: parent.width
                fill: true
                component: page.offline.length > 0 ? section : null
                onLoaded: {
                    offlineSection.item.header = Qt.binding(() => L.lg("Currently not online"))
                    offlineSection.item.devices = Qt.binding(() => page.offline)
                }
            }
        }
    }
}
