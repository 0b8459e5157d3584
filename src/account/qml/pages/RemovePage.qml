import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// Deletes the account on the service after a warning, the password and a confirmation,
// then ends the session here and returns to the login page.
Rectangle {
    id: page
    objectName: "RemovePage"

    property var navEntry: null
    property var form: ({ password: "" })

    color: Theme.pageBackground

    // The first empty field takes the keyboard once the form is laid out.
    Component.onCompleted: Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))

    function submit() {
        UI.confirm(L.lg("Are you sure you want to delete this account?"), function () {
            AccountPages.submitRemove(page.form.password)
        })
    }

    TitledBar {
        id: bar
        title: L.lg("Account cancellation")
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + Units.u(60)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: Units.u(Global.pagePadding)
            y: Units.u(20)
            width: parent.width - 2 * Units.u(Global.pagePadding)
            spacing: Units.u(30)

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Units.u(160)
                height: Units.u(160)
                source: ImageSource.url("assets/images/waring.png")
                sourceSize: Qt.size(width * 2, height * 2)
                fillMode: Image.PreserveAspectFit
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: L.lg("After canceling the account, all user data will be deleted and cannot be revoked. Are you sure you want to cancel this account?")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(26)
                color: Theme.text
            }
            FormCard {
                label: L.lg("Password")
                InputField {
                    objectName: "removePassword"
                    width: parent.width
                    hintText: L.lg("Enter login password")
                    obscureText: true
                    onChanged: text => page.form.password = text
                    onSubmitted: text => {
                        page.form.password = text
                        page.submit()
                    }
                }
            }
            SmallButton {
                objectName: "removeButton"
                bigButton: true
                text: L.lg("Confirm remove")
                onTap: page.submit()
            }
        }
    }
}
