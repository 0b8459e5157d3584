import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The one-field dialog of the group names: "Cancel" closes it, "Confirm" hands the text
// on and leaves the dialog open until the work behind it has succeeded.
// purpose "create": a new group of `contacts`; otherwise `submit(text, close)` is called,
// which calls close() once its work has succeeded.
Rectangle {
    id: dialog

    property var navEntry: null
    property string purpose
    property var contacts: []
    property string title: L.lg("Create group chat")
    property string hintText: L.lg("Enter a group name")
    property string text
    property var submit: null

    objectName: "groupNameDialog"
    implicitWidth: 300
    implicitHeight: body.implicitHeight + 1 + buttons.height
    radius: 14
    color: "#F9F9F9"

    function close() {
        if (dialog.navEntry)
            dialog.navEntry.close(undefined)
    }

    function confirm() {
        const typed = field.currentText
        if (dialog.purpose === "create") {
            const picked = dialog.contacts || []
            Groups.create(picked, typed).then(function (chat) {
                if (!chat)
                    return
                dialog.close()
                AppRouter.toChat(chat)
            })
            return
        }
        if (typeof dialog.submit !== "function")
            return
        dialog.submit(typed, function () { dialog.close() })
    }

    Column {
        id: body
        width: parent.width
        topPadding: 20
        bottomPadding: 16
        leftPadding: 16
        rightPadding: 16
        spacing: 12

        Text {
            width: dialog.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.title
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Rectangle {
            width: dialog.width - 32
            height: field.implicitHeight + 8
            radius: 6
            color: "white"
            border.color: "#DCDCDC"
            InputField {
                id: field
                objectName: "groupNameField"
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: parent.width - 16
                hintText: dialog.hintText
                text: dialog.text
                maxLength: 50
                autofocus: true
                onSubmitted: dialog.confirm()
            }
        }
    }

    Rectangle {
        anchors.top: body.bottom
        width: parent.width
        height: 1
        color: "#DCDCDC"
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        width: parent.width
        height: 44

        Item {
            width: parent.width / 2
            height: parent.height
            Text {
                anchors.centerIn: parent
                text: L.lg("Cancel")
                textFormat: Text.PlainText
                font.pixelSize: 17
                color: Theme.text
            }
            MouseArea {
                objectName: "groupNameCancel"
                anchors.fill: parent
                onClicked: dialog.close()
            }
        }
        Rectangle { width: 1; height: parent.height; color: "#DCDCDC" }
        Item {
            width: parent.width / 2 - 1
            height: parent.height
            Text {
                anchors.centerIn: parent
                text: L.lg("Confirm")
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            MouseArea {
                objectName: "groupNameConfirm"
                anchors.fill: parent
                onClicked: dialog.confirm()
            }
        }
    }
}
