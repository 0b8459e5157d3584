import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The code field and, beside it, "Send code" or the seconds left before another code
// may be asked for. The page says what to send through `request`.
Item {
    id: root

    required property SmsCode sms
    property string hintText: L.lg("Enter sms code")
    property string iconAsset: "assets/images/input_safe.png"
    property Item next: null

    signal changed(string text)
    // "Send code" was pressed.
    signal request()

    function forceActiveFocus() { field.forceActiveFocus() }

    width: parent ? parent.width : implicitWidth
    implicitHeight: Units.u(100)

    FormField {
        id: field
        objectName: "smsCodeField"
        anchors.left: parent.left
        anchors.right: side.left
        anchors.rightMargin: Units.u(20)
        hintText: root.hintText
        iconAsset: root.iconAsset
        showClear: false
        inputMethodHints: Qt.ImhDigitsOnly
        next: root.next
        onChanged: text => root.changed(text)
    }

    Item {
        id: side
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(sendButton.implicitWidth, seconds.implicitWidth)
        height: sendButton.implicitHeight

        SmallButton {
            id: sendButton
            objectName: "sendCodeButton"
            anchors.right: parent.right
            visible: root.sms.countdown <= 0
            text: L.lg("Send code")
            padding: ({ left: Units.u(20), right: Units.u(20), top: Units.u(10), bottom: Units.u(10) })
            onTap: root.request()
        }
        Text {
            id: seconds
            objectName: "countdownText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.sms.countdown > 0
            text: L.lg("%seconds% s", { seconds: root.sms.countdown })
            textFormat: Text.PlainText
            font.pixelSize: Units.u(26)
            color: Theme.secondaryText
        }
    }
}
