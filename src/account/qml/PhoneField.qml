pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account
import "CountryCodes.js" as CountryCodes

// The phone-number field: the dial-code picker with its country list (China first),
// then the national number. phoneEdited gives the number without the dial code,
// countrySelected the dial code without "+".
Item {
    id: root

    property string hintText
    property string iconAsset: "assets/images/input_phone.png"
    property string initialIso: "CN"
    property var country: CountryCodes.byIso(initialIso)
    readonly property string dialCode: country.dial
    readonly property string number: input.currentText
    readonly property bool numberValid: number === "" || CountryCodes.isValidNumber(country, number)

    signal phoneEdited(string number)
    signal countrySelected(string dialCode)

    function forceActiveFocus() { input.forceActiveFocus() }
    function selectCountry(iso) {
        country = CountryCodes.byIso(iso)
        countrySelected(country.dial)
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: Units.u(100) + (warning.visible ? warning.implicitHeight : 0)

    FieldIcon {
        id: icon
        anchors.left: parent.left
        anchors.verticalCenter: row.verticalCenter
        asset: root.iconAsset
    }

    Item {
        id: row
        anchors.left: icon.right
        anchors.leftMargin: icon.visible ? Units.u(12) : 0
        anchors.right: parent.right
        height: Units.u(100)

        Row {
            id: dial
            objectName: "dialCodeButton"
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.u(6)
            Text {
                text: "+" + root.country.dial
                textFormat: Text.PlainText
                font.pixelSize: Units.u(26)
                color: Theme.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25BE"
                textFormat: Text.PlainText
                font.pixelSize: Units.u(22)
                color: Theme.secondaryText
            }
        }
        MouseArea {
            anchors.fill: dial
            anchors.margins: -Units.u(8)
            cursorShape: Qt.PointingHandCursor
            onClicked: picker.open()
        }

        InputField {
            id: input
            objectName: "phoneNumberField"
            anchors.left: dial.right
            anchors.leftMargin: Units.u(20)
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            hintText: root.hintText
            inputMethodHints: Qt.ImhDialableCharactersOnly
            validator: CharFilterValidator { allowed: "[0-9]" }
            onChanged: text => root.phoneEdited(text)
            onSubmitted: text => root.phoneEdited(text)
        }
    }

    Text {
        id: warning
        anchors.top: row.bottom
        anchors.left: row.left
        visible: !root.numberValid
        text: L.lg("Invalid phone number")
        textFormat: Text.PlainText
        font.pixelSize: Units.u(20)
        color: Theme.danger
    }

    Popup {
        id: picker
        objectName: "countryPicker"
        parent: Overlay.overlay
        modal: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: parent ? Math.min(parent.width - Units.u(60), Units.u(700)) : 300
        height: parent ? parent.height * 0.8 : 400
        padding: Units.u(20)
        onOpened: {
            search.text = ""
            search.forceActiveFocus()
        }

        background: Rectangle {
            radius: Units.u(16)
            color: Theme.background
        }

        Column {
            anchors.fill: parent
            spacing: Units.u(16)

            TextField {
                id: search
                width: parent.width
                placeholderText: L.lg("Search country")
                font.pixelSize: Units.u(26)
            }

            ListView {
                id: list
                width: parent.width
                height: parent.height - search.height - parent.spacing
                clip: true
                model: CountryCodes.search(search.text)
                delegate: Item {
                    id: countryRow
                    required property var modelData
                    width: list.width
                    height: Units.u(80)
                    Text {
                        anchors.left: parent.left
                        anchors.right: code.left
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: countryRow.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(26)
                        color: Theme.text
                    }
                    Text {
                        id: code
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "+" + countryRow.modelData.dial
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(26)
                        color: Theme.secondaryText
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            root.selectCountry(countryRow.modelData.iso)
                            picker.close()
                        }
                    }
                }
            }
        }
    }
}
