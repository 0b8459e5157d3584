import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// Registration: avatar, name, phone with its SMS code, the password twice, an
// invitation code and the agreement. Everything goes to the service as typed; only
// the "Register" button waits for the agreement.
Rectangle {
    id: page
    objectName: "RegisterPage"

    property var navEntry: null
    property registration form
    property bool agreed: false
    // The picture on screen; follows form.avatar.
    property string avatar: ""

    color: Theme.background

    function submit() {
        if (!page.agreed)
            return
        Account.submitRegister(page.form)
    }

    function sendSms() {
        smsCode.send(page.form.country_num, page.form.phone)
    }

    function showAvatarAction() {
        UI.showCupertinoActionSheet([
            { title: L.lg("Camera"), onTap: function () { AppRouter.pop(); page.openCamera() } },
            { title: L.lg("Select from the album"), onTap: function () { AppRouter.pop(); albumDialog.open() } }
        ], { title: L.lg("Cancel"), onTap: function () { AppRouter.pop() } })
    }

    function openCamera() {
        UI.fullScreenPopup(Qt.resolvedUrl("CameraCapture.qml"), {}).then(function (path) {
            if (page && path)
                page.showCropper(String(path))
        })
    }

    function showCropper(path) {
        UI.fullScreenPopup(Qt.resolvedUrl("AvatarCropper.qml"), { properties: { source: path } }).then(function (cut) {
            // Cancelled: no cut, nothing uploaded.
            if (!page || !cut || !(cut.width > 0))
                return
            const cropped = Account.cropSquare(path, cut)
            if (cropped === "")
                return
            Account.uploadRegisterAvatar(cropped).then(function (address) {
                if (page && address) {
                    page.form.avatar = address
                    page.avatar = address
                }
            })
        })
    }

    Component.onCompleted: {
        AppWindowListener.setRegisterWindowSize()
        // The first empty field takes the keyboard once the form is laid out.
        Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))
    }

    SmsCode {
        id: smsCode
        purpose: "register"
    }

    FileDialog {
        id: albumDialog
        title: L.lg("Select from the album")
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        fileMode: FileDialog.OpenFile
        onAccepted: page.showCropper(Account.localPath(selectedFile))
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
            width: Math.min(Units.u(630), scroller.width - Units.u(40))
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.u(6)

            // The avatar: a grey disc until a picture shows.
            Item {
                width: parent.width
                height: Units.u(200)
                Rectangle {
                    id: avatarFrame
                    objectName: "avatarButton"
                    anchors.centerIn: parent
                    width: Units.u(160)
                    height: width
                    radius: width / 2
                    color: "#EEEEEE"
                    border.color: "#E0E0E0"
                    border.width: 1
                    AvatarImage {
                        anchors.fill: parent
                        anchors.margins: 1
                        source: page.avatar
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.showAvatarAction()
                    }
                }
            }

            Item {
                width: parent.width
                height: Units.u(90)
                Row {
                    anchors.centerIn: parent
                    spacing: Units.u(10)
                    InputField {
                        objectName: "registerName"
                        width: Units.u(360)
                        anchors.verticalCenter: parent.verticalCenter
                        hintText: L.lg("Please enter a name")
                        textAlign: Text.AlignHCenter
                        showClear: false
                        onChanged: text => page.form.name = text
                        onSubmitted: text => page.form.name = text
                    }
                    FieldIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        asset: "assets/images/edit_ico.png"
                    }
                }
            }

            PhoneField {
                id: phoneField
                objectName: "registerPhone"
                hintText: L.lg("Enter your phone number")
                onPhoneEdited: number => page.form.phone = number
                onCountrySelected: dialCode => page.form.country_num = dialCode
            }
            FormDivider {}

            SmsCodeField {
                objectName: "registerCode"
                sms: smsCode
                next: passwordField
                onChanged: text => page.form.sms_code = text
                onRequest: page.sendSms()
            }
            FormDivider {}

            FormField {
                id: passwordField
                objectName: "registerPassword"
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
                objectName: "registerConfirmPassword"
                hintText: L.lg("Enter the password again")
                iconAsset: "assets/images/input_lock.png"
                obscureText: true
                showClear: false
                onChanged: text => page.form.confirm_password = text
                onSubmitted: text => page.form.confirm_password = text
            }
            FormDivider {}

            FormField {
                objectName: "registerInviteCode"
                hintText: L.lg("Enter the invitation code")
                iconAsset: "assets/images/input_safe.png"
                showClear: false
                onChanged: text => page.form.invite_code = text
            }
            FormDivider {}

            // A tap on the row toggles the agreement; the link only opens the agreement.
            Item {
                objectName: "agreementRow"
                width: parent.width
                height: Units.u(90)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.agreed = !page.agreed
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.u(10)
                    Image {
                        objectName: "agreementCheck"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.u(36)
                        height: width
                        sourceSize: Qt.size(width * 2, height * 2)
                        fillMode: Image.PreserveAspectFit
                        source: ImageSource.url("assets/images/radio_" + (page.agreed ? "1" : "0") + ".png")
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L.lg("I have read and agree to the ")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(24)
                        color: Theme.secondaryText
                    }
                    LinkText {
                        objectName: "agreementLink"
                        anchors.verticalCenter: parent.verticalCenter
                        text: L.lg("Software License Agreement")
                        onTap: AppRouter.goToUrl(Account.agreementUrl())
                    }
                }
            }

            SmallButton {
                objectName: "registerButton"
                bigButton: true
                disable: !page.agreed
                text: L.lg("Register")
                onTap: page.submit()
            }

            Item { width: 1; height: Units.u(20) }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Units.u(8)
                Text {
                    text: L.lg("Owned an account?")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(24)
                    color: Theme.secondaryText
                }
                LinkText {
                    objectName: "loginLink"
                    text: L.lg("Go to login")
                    onTap: if (page.navEntry) page.navEntry.close()
                }
            }
        }
    }
}
