import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// Sets the account password: the old one first when the account has one. All three
// fields go encrypted; the service decides whether they match.
Rectangle {
    id: page
    objectName: "EditPasswordPage"

    property var navEntry: null
    property bool password: false
    property passwordChange form

    color: Theme.pageBackground

    // The first empty field takes the keyboard once the form is laid out.
    Component.onCompleted: Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))

    function submit() {
        AccountPages.submitPassword(page.form).then(function (ok) {
            if (ok && page.navEntry)
                page.navEntry.close(true)
        })
    }

    TitledBar {
        id: bar
        title: L.lg("Set password")
        actionText: L.lg("Done")
        onAction: page.submit()
    }

    Column {
        anchors.top: bar.bottom
        anchors.topMargin: Units.u(20)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Units.u(Global.pagePadding)
        spacing: Units.u(20)

        FormCard {
            visible: page.password
            label: L.lg("Old password")
            InputField {
                objectName: "oldPassword"
                width: parent.width
                hintText: L.lg("Enter login password")
                obscureText: true
                autofocus: page.password
                onChanged: text => page.form.old_password = text
                onSubmitted: newField.forceActiveFocus()
            }
        }
        FormCard {
            label: L.lg("New password")
            InputField {
                id: newField
                objectName: "newPassword"
                width: parent.width
                hintText: L.lg("Enter the password")
                obscureText: true
                autofocus: !page.password
                onChanged: text => page.form.password = text
                onSubmitted: confirmField.forceActiveFocus()
            }
        }
        FormCard {
            label: L.lg("Confirm password")
            InputField {
                id: confirmField
                objectName: "confirmPassword"
                width: parent.width
                hintText: L.lg("Enter the password again")
                obscureText: true
                onChanged: text => page.form.confirm_password = text
                onSubmitted: text => {
                    page.form.confirm_password = text
                    page.submit()
                }
            }
        }
    }
}
