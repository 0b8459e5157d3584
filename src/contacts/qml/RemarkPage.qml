import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The remark editor: remark name, noted phone and description. Closes with the saved form.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property profile record
    // Taken from the record when the page is made, before its fields read it.
    property remarkForm form: Contacts.remarkForm(record)
    readonly property bool changed: {
        const theirs = Contacts.remarkForm(record)
        return form.user_id !== theirs.user_id || form.name !== theirs.name || form.tag !== theirs.tag
               || form.phone !== theirs.phone || form.remark !== theirs.remark
    }

    objectName: "remarkPage"
    color: Theme.pageBackground

    function store(key, text) {
        form[key] = text
    }
    function save() {
        Contacts.saveRemark(form).then(function (ok) {
            if (ok && page.navEntry)
                page.navEntry.close(page.form)
        })
    }
    function _text(v) { return typeof v === "string" ? v : "" }

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        leftText: L.lg("Cancel")
        onLeftTapped: if (page.navEntry) page.navEntry.close(undefined)
        trailing: SmallButton {
            objectName: "remarkDone"
            text: L.lg("Done")
            disable: !page.changed
            onTap: if (page.changed) page.save()
        }
    }

    Column {
        anchors.top: bar.bottom
        anchors.topMargin: Units.u(30)
        x: Units.u(30)
        width: parent.width - Units.u(60)
        spacing: Units.u(20)

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("Set remarks information")
            textFormat: Text.PlainText
            font.pixelSize: Units.u(36)
            font.bold: true
            color: Theme.text
        }
        Item { width: 1; height: Units.u(40) }

        Text { text: L.lg("Remark"); textFormat: Text.PlainText; font.pixelSize: Units.u(26); color: Theme.secondaryText }
        Rectangle {
            width: parent.width
            height: nameField.height + Units.u(40)
            radius: Units.u(12)
            color: "white"
            InputField {
                id: nameField
                objectName: "remarkName"
                x: Units.u(20); y: Units.u(20)
                width: parent.width - Units.u(40)
                hintText: L.lg("Add remark name")
                text: page._text(page.form.name)
                onChanged: function (t) { page.store("name", t) }
                onSubmitted: function (t) { page.store("name", t); phoneField.forceActiveFocus() }
            }
        }
        Item { width: 1; height: Units.u(40) }
        Text { text: L.lg("Phone"); textFormat: Text.PlainText; font.pixelSize: Units.u(26); color: Theme.secondaryText }
        Rectangle {
            width: parent.width
            height: phoneField.height + Units.u(40)
            radius: Units.u(12)
            color: "white"
            InputField {
                id: phoneField
                objectName: "remarkPhone"
                x: Units.u(20); y: Units.u(20)
                width: parent.width - Units.u(40)
                hintText: L.lg("Add phone number")
                text: page._text(page.form.phone)
                onChanged: function (t) { page.store("phone", t) }
                onSubmitted: function (t) { page.store("phone", t); describeField.forceActiveFocus() }
            }
        }
        Item { width: 1; height: Units.u(40) }
        Text { text: L.lg("Describe"); textFormat: Text.PlainText; font.pixelSize: Units.u(26); color: Theme.secondaryText }
        Rectangle {
            width: parent.width
            height: describeField.height + Units.u(40)
            radius: Units.u(12)
            color: "white"
            InputField {
                id: describeField
                objectName: "remarkDescribe"
                x: Units.u(20); y: Units.u(20)
                width: parent.width - Units.u(40)
                hintText: L.lg("Add describe")
                minLines: 1
                maxLines: 10
                maxLength: 200
                text: page._text(page.form.remark)
                onChanged: function (t) { page.store("remark", t) }
                onSubmitted: function (t) { page.store("remark", t); page.save() }
            }
        }
    }
}
