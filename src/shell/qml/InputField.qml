pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavrel.Core
import Kavrel.Shell

// A borderless text field with a clear button, and an eye that reveals hidden text.
// `text` is read once, when the field is made; changed(text) follows every change,
// submitted(text) the Enter key of a one-line field.
Item {
    id: root

    property string hintText
    property bool autofocus: false
    property Item icon: null
    property var validator: null
    property int inputMethodHints: Qt.ImhNone
    property int maxLength: -1      // characters as the user sees them; -1: no limit
    property int maxLines: 1        // -1: grows without limit
    property int minLines: 1
    property bool obscureText: false
    property bool showClear: true
    property string text
    property int textAlign: Text.AlignLeft

    readonly property string currentText: _currentText
    readonly property bool passwordVisible: _passwordVisible
    readonly property bool clearVisible: !obscureText && showClear && _currentText !== ""
    readonly property bool multiLine: maxLines !== 1
    property string _currentText: ""
    property bool _passwordVisible: false
    property bool _programmatic: false

    signal changed(string text)
    signal submitted(string text)

    function clear() {
        _programmatic = true
        editor.item.text = ""
        _programmatic = false
        _currentText = ""
        changed("")
    }
    function forceActiveFocus() { editor.item.forceActiveFocus() }

    implicitWidth: 200
    implicitHeight: Math.max(editor.implicitHeight, buttons.implicitHeight)
                    + (counter.visible ? counter.implicitHeight : 0)

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.top: root.multiLine ? parent.top : undefined
        anchors.verticalCenter: root.multiLine ? undefined : editor.verticalCenter
        spacing: Units.u(10)

        // A cross in a grey circle.
        Rectangle {
            id: clearButton
            objectName: "clearButton"
            visible: root.clearVisible
            width: Units.u(36)
            height: width
            radius: width / 2
            color: "transparent"
            Image {
                anchors.fill: parent
                source: ImageSource.url("assets/images/input_clear.png")
                sourceSize: Qt.size(width * 2, height * 2)
                fillMode: Image.PreserveAspectFit
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.clear()
            }
        }
        Image {
            id: eye
            objectName: "eyeButton"
            visible: root.obscureText
            width: Units.u(36)
            height: width
            source: ImageSource.url("assets/images/" + (root._passwordVisible ? "show" : "hide") + ".png")
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: Image.PreserveAspectFit
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root._passwordVisible = !root._passwordVisible
            }
        }
    }

    ItemSlot {
        id: leading
        anchors.left: parent.left
        anchors.verticalCenter: root.multiLine ? undefined : editor.verticalCenter
        anchors.top: root.multiLine ? parent.top : undefined
        item: root.icon
    }

    ItemSlot {
        id: editor
        anchors.left: root.icon ? leading.right : parent.left
        anchors.leftMargin: root.icon ? Units.u(12) : 0
        anchors.right: buttons.left
        anchors.rightMargin: buttons.width > 0 ? Units.u(10) : 0
        anchors.top: parent.top
        fill: true
        component: root.multiLine ? areaComponent : fieldComponent
        onLoaded: {
            root._programmatic = true
            editor.item.text = root.text
            root._currentText = root.text
            root._programmatic = false
            if (root.autofocus)
                editor.item.forceActiveFocus()
        }
    }

    Text {
        id: counter
        visible: root.maxLength >= 0
        anchors.right: parent.right
        anchors.top: editor.bottom
        text: ShellHelpers.characterCount(root._currentText) + "/" + root.maxLength
        textFormat: Text.PlainText
        color: Theme.hintText
        font.pixelSize: Units.u(22)
    }

    Component {
        id: fieldComponent
        TextField {
            objectName: "inputEditor"
            background: null
            padding: 0
            leftPadding: 0
            rightPadding: 0
            placeholderText: root.hintText
            placeholderTextColor: Theme.hintText
            color: "#222222"
            font.pixelSize: Units.u(26)
            horizontalAlignment: root.textAlign
            echoMode: root.obscureText && !root._passwordVisible ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            validator: root.validator
            inputMethodHints: root.inputMethodHints
            selectByMouse: true
            onTextEdited: {
                // The limit counts whole characters, so a character of two UTF-16 units
                // (an emoji, a rare CJK character) is never cut in half.
                if (root.maxLength >= 0 && ShellHelpers.characterCount(text) > root.maxLength) {
                    const at = Math.min(cursorPosition, text.length)
                    text = ShellHelpers.clipCharacters(text, root.maxLength)
                    cursorPosition = Math.min(at, text.length)
                }
                root._currentText = text
                root.changed(text)
            }
            onTextChanged: if (text !== root._currentText && !root._programmatic) root._currentText = text
            onAccepted: {
                root._currentText = text
                root.submitted(text)
            }
        }
    }

    Component {
        id: areaComponent
        Flickable {
            id: flick
            property alias text: area.text
            function forceActiveFocus() { area.forceActiveFocus() }
            readonly property real lineHeight: fontMetrics.height
            implicitHeight: Math.max(root.minLines * lineHeight,
                                     Math.min(area.implicitHeight,
                                              root.maxLines > 0 ? root.maxLines * lineHeight : Number.MAX_VALUE))
            contentHeight: area.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            FontMetrics { id: fontMetrics; font: area.font }
            TextArea.flickable: TextArea {
                id: area
                objectName: "inputEditor"
                background: null
                padding: 0
                placeholderText: root.hintText
                placeholderTextColor: Theme.hintText
                color: "#222222"
                font.pixelSize: Units.u(26)
                horizontalAlignment: root.textAlign
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                inputMethodHints: root.inputMethodHints
                onTextChanged: {
                    if (root._programmatic || text === root._currentText)
                        return
                    let t = text
                    if (root.maxLength >= 0 && ShellHelpers.characterCount(t) > root.maxLength) {
                        const at = cursorPosition
                        t = ShellHelpers.clipCharacters(t, root.maxLength)
                        text = t
                        cursorPosition = Math.min(at, t.length)
                        return
                    }
                    root._currentText = t
                    root.changed(t)
                }
            }
        }
    }
}
