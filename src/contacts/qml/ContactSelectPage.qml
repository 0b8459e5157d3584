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
        trailing: SmallButton {
            objectName: "selectDone"
            text: L.lg("Done") + (page.ticked.length > 0 ? "(" + page.ticked.length + ")" : "")
            disable: page.ticked.length === 0
            onTap: {
                if (page.ticked.length > 0 && typeof page.selectCallback === "function")
                    page.selectCallback(page.ticked.slice())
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

    ContactPickList {
        anchors.top: searchArea.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        model: candidates
        ticked: page.ticked
        headerCell: page.headerCell
        onToggled: record => page.toggle(record)
    }
}
