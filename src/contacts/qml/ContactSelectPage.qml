import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The people picker: contacts and one-to-one partners, each once, with search and ticks.
// "Done" hands the ticked ones to selectCallback; the caller closes the picker.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var selectCallback: null
    property Component headerCell: null
    property bool searching: false
    property var ticked: []

    objectName: "contactSelectPage"
    color: "white"

    ListModel { id: candidates }

    function load(keyword) {
        Contacts.pickerCandidates(keyword).then(function (list) {
            candidates.clear()
            for (let i = 0; i < list.length; ++i)
                candidates.append({ record: list[i] })
            page.ticked = []
        })
    }
    function isTicked(userId) {
        for (let i = 0; i < ticked.length; ++i)
            if (String(ticked[i].user_id) === userId)
                return true
        return false
    }
    function toggle(record) {
        const id = String(record.user_id)
        const out = []
        let found = false
        for (let i = 0; i < ticked.length; ++i) {
            if (String(ticked[i].user_id) === id)
                found = true
            else
                out.push(ticked[i])
        }
        if (!found)
            out.push(record)
        ticked = out
    }

    Component.onCompleted: load("")

    ContactsPageBar {
        id: bar
        width: parent.width
        leftText: L.lg("Cancel")
        title: L.lg("Select contacts")
        onLeftTapped: if (page.navEntry) page.navEntry.close(undefined)
        trailing: Component {
            SmallButton {
                objectName: "selectDone"
                text: L.lg("Done") + (page.ticked.length > 0 ? "(" + page.ticked.length + ")" : "")
                disable: page.ticked.length === 0
                onTap: {
                    if (page.ticked.length > 0 && typeof page.selectCallback === "function")
                        page.selectCallback(page.ticked.slice())
                }
            }
        }
    }

    Item {
        id: searchArea
        anchors.top: bar.bottom
        width: parent.width
        height: Units.u(100)
        Rectangle {
            visible: !page.searching
            anchors.fill: parent
            anchors.margins: Units.u(15)
            radius: Units.u(10)
            color: Theme.pageBackground
            Row {
                anchors.centerIn: parent
                spacing: Units.u(10)
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.u(32); height: Units.u(32)
                    source: ImageSource.url("assets/images/search.png")
                    sourceSize: Qt.size(width * 2, height * 2)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.lg("Search")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(28)
                    color: Theme.hintText
                }
            }
            MouseArea {
                objectName: "selectSearchBox"
                anchors.fill: parent
                onClicked: page.searching = true
            }
        }
        Loader {
            anchors.fill: parent
            active: page.searching
            sourceComponent: VymSearchBox {
                objectName: "selectSearch"
                showCancel: false
                autofocus: true
                bgColor: Theme.pageBackground
                onChanged: function (t) { page.load(t) }
                onSubmitted: function (t) { page.load(t) }
            }
        }
    }

    ListView {
        objectName: "selectRows"
        anchors.top: searchArea.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: candidates
        header: Loader {
            width: ListView.view.width
            active: !!page.headerCell
            sourceComponent: page.headerCell
        }
        delegate: HoverBg {
            id: row
            required property var record
            readonly property string userId: String(record.user_id)
            readonly property bool on: page.isTicked(userId)
            objectName: "selectRow"
            width: ListView.view.width
            height: Units.u(120)
            onTap: page.toggle(row.record)
            Image {
                id: tick
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                width: Units.u(40); height: Units.u(40)
                source: ImageSource.url("assets/images/radio_" + (row.on ? "1" : "0") + ".png")
                sourceSize: Qt.size(width * 2, height * 2)
            }
            VymAvatar {
                id: avatar
                anchors.left: tick.right
                anchors.leftMargin: Units.u(20)
                anchors.verticalCenter: parent.verticalCenter
                size: Units.u(80)
                record: row.record
            }
            Text {
                objectName: "selectName"
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(20)
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                text: row.record.user_nick ? String(row.record.user_nick) : String(row.record.name || "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(28)
                color: Theme.text
            }
            Rectangle { anchors.bottom: parent.bottom; anchors.left: avatar.left; anchors.right: parent.right; height: 1; color: Theme.divider }
        }
    }
}
