pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The chat picker of forwarding: the local chats and the contacts, each chat once, with a
// search and single or multiple choice. The choice goes to selectCallback; without one it
// opens the confirmation dialog that sends `message` and then closes this picker.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var message: ({})
    property var selectCallback: null
    property bool multiple: false
    property bool searching: false
    property var selection: []

    objectName: "chatSelectPage"
    color: "white"

    // The candidates, a Conversation each.
    property var candidates: []

    function load(keyword) {
        Forwarding.candidates(keyword).then(function (list) {
            page.candidates = list
            page.selection = []
        })
    }
    function isSelected(uuid) {
        for (let i = 0; i < selection.length; ++i)
            if (selection[i].uuid === uuid)
                return true
        return false
    }
    function toggle(target) {
        const out = []
        let found = false
        for (let i = 0; i < selection.length; ++i) {
            if (selection[i].uuid === target.uuid)
                found = true
            else
                out.push(selection[i])
        }
        if (!found)
            out.push(target)
        selection = out
    }
    function close() {
        if (navEntry)
            navEntry.close(undefined)
    }
    function choose(targets) {
        if (typeof selectCallback === "function") {
            selectCallback(targets)
            return
        }
        UI.widgetPopup("SendMessagePage", {
            barrierDismissible: false,
            properties: {
                chatList: targets,
                message: page.message,
                sentCallback: function () { page.close() }
            }
        })
    }

    Component.onCompleted: load("")

    Item {
        id: bar
        width: parent.width
        height: Units.u(100)
        Text {
            objectName: "chatSelectLeft"
            x: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            text: page.multiple ? L.lg("Cancel") : L.lg("Close")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(30)
            color: Theme.text
            MouseArea {
                anchors.fill: parent
                anchors.margins: -Units.u(10)
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (!page.multiple) {
                        page.close()
                        return
                    }
                    page.multiple = false
                    page.selection = []
                }
            }
        }
        Text {
            anchors.centerIn: parent
            text: L.lg("Select a chat")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(32)
            font.bold: true
            color: Theme.text
        }
        Text {
            objectName: "chatSelectMultiple"
            visible: !page.multiple
            anchors.right: parent.right
            anchors.rightMargin: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            text: L.lg("Multiple")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(30)
            color: Theme.primary
            MouseArea {
                anchors.fill: parent
                anchors.margins: -Units.u(10)
                cursorShape: Qt.PointingHandCursor
                onClicked: page.multiple = true
            }
        }
        SmallButton {
            objectName: "chatSelectDone"
            visible: page.multiple
            anchors.right: parent.right
            anchors.rightMargin: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            text: L.lg("Done") + (page.selection.length > 0 ? "(" + page.selection.length + ")" : "")
            disable: page.selection.length === 0
            onTap: if (page.selection.length > 0) page.choose(page.selection.slice())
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
                objectName: "chatSelectSearchBox"
                anchors.fill: parent
                onClicked: page.searching = true
            }
        }
        ItemSlot {
            anchors.fill: parent
            active: page.searching
            fill: true
            fillHeight: true
            component: VymSearchBox {
                objectName: "chatSelectSearch"
                showCancel: false
                autofocus: true
                bgColor: Theme.pageBackground
                onChanged: function (t) { page.load(t) }
                onSubmitted: function (t) { page.load(t) }
            }
        }
    }

    ListView {
        objectName: "chatSelectRows"
        anchors.top: searchArea.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.candidates
        delegate: HoverBg {
            id: row
            required property var modelData
            readonly property var target: modelData
            readonly property bool ticked: page.isSelected(target.uuid)
            objectName: "chatSelectRow"
            width: ListView.view.width
            height: Units.u(120)
            onTap: {
                if (page.multiple)
                    page.toggle(row.target)
                else
                    page.choose([row.target])
            }
            Image {
                id: tick
                visible: page.multiple
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                width: page.multiple ? Units.u(36) : 0
                height: Units.u(36)
                source: ImageSource.url("assets/images/radio_" + (row.ticked ? "1" : "0") + ".png")
                sourceSize: Qt.size(Units.u(72), Units.u(72))
            }
            VymAvatar {
                id: avatar
                anchors.left: tick.right
                anchors.leftMargin: page.multiple ? Units.u(20) : 0
                anchors.verticalCenter: parent.verticalCenter
                size: Units.u(80)
                record: ({ avatar: row.target.avatar, title: row.target.title })
            }
            Text {
                objectName: "chatSelectTitle"
                anchors.left: avatar.right
                anchors.leftMargin: Units.u(20)
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                text: row.target.title ? String(row.target.title) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(28)
                color: Theme.text
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.left: avatar.left
                anchors.right: parent.right
                height: 1
                color: Theme.divider
            }
        }
    }
}
