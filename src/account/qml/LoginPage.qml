import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The sign-in form: account name or phone and password. The account field keeps only
// digits, Latin letters and "_". Nothing is checked here; the service decides.
Item {
    id: page
    objectName: "LoginPage"

    property var navEntry: null
    // The request's fields as typed, named as the service names them.
    property loginForm form

    // One sign-in at a time: Enter or a click while one runs does nothing.
    function submit() {
        if (Account.loginRunning)
            return
        Account.submitLogin(page.form)
    }

    // Coming back from registration or password recovery restores the login size.
    function didPush() {}
    function didPopNext() {
        AppWindowListener.setLoginWindowSize()
    }

    Component.onCompleted: {
        AppWindowListener.setLoginWindowSize()
        Global.routeObserverSubscribe(page)
        // The first empty field takes the keyboard once the form is laid out.
        Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))
    }
    Component.onDestruction: Global.routeObserverUnSubscribe(page)

    Image {
        anchors.fill: parent
        source: ImageSource.url("assets/images/login_bg.png")
        fillMode: Image.PreserveAspectCrop
    }

    // The window moves by its empty parts.
    MouseArea {
        anchors.fill: parent
        onPressed: AppWindowListener.startDrag()
    }

    PcControlBar {
        id: windowButtons
        anchors.top: parent.top
        anchors.right: parent.right
    }

    Flickable {
        id: scroller
        anchors.top: windowButtons.bottom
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
            y: Units.u(20)
            spacing: Units.u(10)

            Row {
                spacing: Units.u(16)
                Image {
                    width: Units.u(72)
                    height: Units.u(72)
                    sourceSize: Qt.size(width * 2, height * 2)
                    fillMode: Image.PreserveAspectFit
                    source: ImageSource.url("assets/images/logo.png")
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.lg("Kavrel")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(36)
                    font.bold: true
                    color: Theme.text
                }
            }

            Item { width: 1; height: Units.u(30) }

            FormTitle { text: L.lg("Login") }

            Item { width: 1; height: Units.u(30) }

            FormField {
                id: usernameField
                objectName: "loginUsername"
                hintText: L.lg("Enter your account/phone")
                iconAsset: "assets/images/input_phone.png"
                validator: CharFilterValidator { allowed: "[0-9a-zA-Z_]" }
                next: passwordField
                onChanged: text => page.form.username = text
                onSubmitted: text => page.form.username = text
            }
            FormDivider {}

            FormField {
                id: passwordField
                objectName: "loginPassword"
                hintText: L.lg("Enter the password")
                iconAsset: "assets/images/input_lock.png"
                obscureText: true
                onChanged: text => page.form.password = text
                onSubmitted: text => {
                    page.form.password = text
                    page.submit()
                }
            }
            FormDivider {}

            Item {
                width: parent.width
                height: Units.u(70)
                LinkText {
                    objectName: "forgotPasswordLink"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.lg("Forgot password?")
                    normalColor: Theme.secondaryText
                    onTap: AppRouter.navigateTo("/pages/find_password", { root: true })
                }
            }

            SmallButton {
                objectName: "loginButton"
                bigButton: true
                text: L.lg("Login")
                // Drawn disabled while the sign-in runs.
                disable: Account.loginRunning
                onTap: page.submit()
            }

            Item { width: 1; height: Units.u(20) }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Units.u(8)
                Text {
                    text: L.lg("Don't have an account yet?")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(24)
                    color: Theme.secondaryText
                }
                LinkText {
                    objectName: "registerLink"
                    text: L.lg("Go to register")
                    onTap: AppRouter.navigateTo("/pages/register", { root: true })
                }
            }
        }
    }
}
