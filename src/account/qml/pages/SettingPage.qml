pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The account settings the service defines: its groups and options come with the user
// record. A switch shows its new position at once; when the save fails it returns to
// the value the record still holds.
Rectangle {
    id: page
    objectName: "SettingPage"

    property var navEntry: null
    property var groups: []
    // Option name -> shown on; the rows stay while only values change, so a reload
    // never rebuilds a row under the pointer.
    property var values: ({})

    color: Theme.pageBackground

    function _shape(list) {
        return JSON.stringify(list.map(g => [g.title, g.options.map(o => [o.name, o.type, o.title,
                                                                          o.type === "switch" ? "" : o.value_title])]))
    }
    function _values(list) {
        const out = {}
        for (const g of list)
            for (const o of g.options)
                out[o.name] = o.on
        return out
    }
    function show(list) {
        if (_shape(list) !== _shape(page.groups))
            page.groups = list
        page.values = _values(list)
    }
    function showStored() { show(AccountPages.settingGroups(UserAction.info())) }

    function setNewValue(name, value) {
        page.values = _values(AccountPages.withOptionValue(page.groups, name, value))
        AccountPages.updateSetting(name, value).then(function () {
            // Saved and reloaded, or refused: the record holds what the service has.
            if (page)
                page.showStored()
        })
    }

    Component.onCompleted: {
        showStored()
        UserAction.loadInfo().then(function () {
            if (page)
                page.showStored()
        })
    }

    TitledBar {
        id: bar
        title: L.lg("Account settings")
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

            Repeater {
                model: page.groups
                delegate: Column {
                    id: group
                    objectName: "settingGroup"
                    required property var modelData
                    required property int index
                    width: column.width

                    Item { visible: group.index > 0; width: 1; height: Units.u(Global.pagePadding) }
                    Text {
                        x: Units.u(Global.pagePadding) + Units.u(30)
                        text: L.lg(group.modelData.title)
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(Theme.titleSmall.size)
                        color: Theme.secondaryText
                    }
                    CardBox {
                        width: parent.width
                        Repeater {
                            model: group.modelData.options
                            delegate: Column {
                                id: option
                                required property var modelData
                                required property int index
                                width: parent ? parent.width : 0
                                CardDivider { visible: option.index > 0 }
                                ItemSlot {
                                    width: parent.width
                                    fill: true
                                    component: option.modelData.type === "switch" ? switchRow : plainRow
                                }
                                Component {
                                    id: switchRow
                                    ListSwitchCell {
                                        padding: ({ left: Units.u(30), top: Units.u(14), right: Units.u(30), bottom: Units.u(14) })
                                        objectName: "setting_" + option.modelData.name
                                        title: L.lg(option.modelData.title)
                                        value: page.values[option.modelData.name] === true
                                        onChanged: on => page.setNewValue(option.modelData.name, on ? "1" : "0")
                                    }
                                }
                                Component {
                                    id: plainRow
                                    AccountRow {
                                        objectName: "setting_" + option.modelData.name
                                        title: L.lg(option.modelData.title)
                                        goNext: false
                                        trailing: Text {
                                            text: L.lg(option.modelData.value_title)
                                            textFormat: Text.PlainText
                                            font.pixelSize: Units.u(Theme.titleSmall.size)
                                            color: Theme.secondaryText
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
