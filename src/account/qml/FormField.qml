import QtQuick
import Kavrel.Core
import Kavrel.Shell

// One row of an account form: an InputField with its icon, at the form's row height.
// Enter either moves on (`next`) or is reported (`submitted`).
Item {
    id: root

    property alias hintText: input.hintText
    property alias obscureText: input.obscureText
    property alias showClear: input.showClear
    property alias validator: input.validator
    property alias inputMethodHints: input.inputMethodHints
    property alias textAlign: input.textAlign
    property alias currentText: input.currentText
    property string iconAsset
    // The field Enter moves to; none: submitted(text) is the only effect.
    property Item next: null
    readonly property Item _icon: FieldIcon { asset: root.iconAsset }

    signal changed(string text)
    signal submitted(string text)

    function forceActiveFocus() { input.forceActiveFocus() }
    function editor() { return input }

    width: parent ? parent.width : implicitWidth
    implicitHeight: Units.u(100)

    InputField {
        id: input
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        icon: root.iconAsset !== "" ? root._icon : null
        onChanged: text => root.changed(text)
        onSubmitted: text => {
            root.submitted(text)
            if (root.next)
                root.next.forceActiveFocus()
        }
    }
}
