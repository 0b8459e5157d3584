import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// Binds a phone number, or replaces the bound one, after the account password and the
// new number's SMS code.
Rectangle {
    id: page
    objectName: "BondPhonePage"

    property var navEntry: null
    // The bound number as the profile shows it; "" when none is bound.
    property string phone
    property phoneBinding form

    color: Theme.pageBackground

    // The first empty field takes the keyboard once the form is laid out.
    Component.onCompleted: Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))

    function submit() {
        AccountPages.submitBindPhone(page.form).then(function (ok) {
            if (ok && page.navEntry)
                page.navEntry.close(true)
        })
    }

    SmsCode {
        id: smsCode
        purpose: "bind"
    }

    TitledBar {
        id: bar
        title: L.lg("Bind phone")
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
            spacing: Units.u(20)

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L.lg("After binding, you can login with your phone number")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(24)
                color: Theme.secondaryText
            }
            Text {
                objectName: "originalPhone"
                visible: page.phone !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: L.lg("The original mobile number is %phone%", { phone: page.phone })
                textFormat: Text.PlainText
                font.pixelSize: Units.u(24)
                color: Theme.secondaryText
            }
            FormCard {
                label: L.lg("Password")
                InputField {
                    objectName: "bindPassword"
                    width: parent.width
                    hintText: L.lg("Enter login password")
                    obscureText: true
                    onChanged: text => page.form.password = text
                }
            }
            FormCard {
                PhoneField {
                    objectName: "bindPhone"
                    width: parent.width
                    iconAsset: ""
                    hintText: L.lg("Enter mobile number")
                    onPhoneEdited: number => page.form.phone = number
                    onCountrySelected: dialCode => page.form.country_num = dialCode
                }
            }
            FormCard {
                label: L.lg("Code")
                SmsCodeField {
                    objectName: "bindCode"
                    width: parent.width
                    iconAsset: ""
                    sms: smsCode
                    onChanged: text => page.form.code = text
                    onRequest: smsCode.send(page.form.country_num, page.form.phone)
                }
            }
            Item { width: 1; height: Units.u(20) }
            SmallButton {
                objectName: "bindButton"
                bigButton: true
                text: L.lg("Confirm Binding")
                onTap: page.submit()
            }
        }
    }
}
