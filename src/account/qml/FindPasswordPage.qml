import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// Password recovery by the bound phone: the number with its SMS code and the new
// password twice. Enter in the confirmation field submits.
Rectangle {
    id: page
    objectName: "FindPasswordPage"

    property var navEntry: null
    property passwordReset form

    color: "white"

    function submit() {
        Account.submitFindPassword(page.form)
    }

    function sendSms() {
        smsCode.send(page.form.country_num, page.form.phone)
    }

    Component.onCompleted: {
        AppWindowListener.setFindPasswordWindowSize()
        // The first empty field takes the keyboard once the form is laid out.
        Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))
    }

    SmsCode {
        id: smsCode
        purpose: "find_password"
    }

    AccountPageBar {
        id: bar
        anchors.top: parent.top
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        contentWidth: width
        contentHeight: column.implicitHeight + Units.u(60)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(Units.u(639), scroller.width - Units.u(40))
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.u(6)

            FormTitle { text: L.lg("Find password") }

            Item { width: 1; height: Units.u(16) }

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: L.lg("Retrieve using a bound phone. If not bound, please contact customer service for retrieval")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(24)
                color: Theme.secondaryText
            }

            Item { width: 1; height: Units.u(30) }

            PhoneField {
                objectName: "findPhone"
                hintText: L.lg("Enter mobile number")
                onPhoneEdited: number => page.form.phone = number
                onCountrySelected: dialCode => page.form.country_num = dialCode
            }
            FormDivider {}

            SmsCodeField {
                objectName: "findCode"
                sms: smsCode
                next: passwordField
                onChanged: text => page.form.code = text
                onRequest: page.sendSms()
            }
            FormDivider {}

            FormField {
                id: passwordField
                objectName: "findPassword"
                hintText: L.lg("Enter the password")
                iconAsset: "assets/images/input_lock.png"
                obscureText: true
                showClear: false
                next: confirmField
                onChanged: text => page.form.password = text
            }
            FormDivider {}

            FormField {
                id: confirmField
                objectName: "findConfirmPassword"
                hintText: L.lg("Enter the password again")
                iconAsset: "assets/images/input_lock.png"
                obscureText: true
                showClear: false
                onChanged: text => page.form.confirm_password = text
                onSubmitted: text => {
                    page.form.confirm_password = text
                    page.submit()
                }
            }
            FormDivider {}

            Item { width: 1; height: Units.u(40) }

            SmallButton {
                objectName: "findButton"
                bigButton: true
                text: L.lg("Confirm")
                onTap: page.submit()
            }
        }
    }
}
