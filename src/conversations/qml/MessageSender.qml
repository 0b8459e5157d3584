import QtQuick
import QtQuick.Controls
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The composer: a drag handle that sets its height (80 to 300, 150 at first), the tool
// row and the text input; Enter sends the text as typed. The whole composer takes dropped
// files. A muted member of a group sees "No speech allowed".
Item {
    id: root

    property var chat: ({})
    // A member of a group that has stopped its members' chat (ChatInfo.silenced).
    property bool silenced: false
    // Returns a promise of whether the message was created.
    property var sendHandler: null
    // The page's handle on this composer, for the tools and the file sending.
    property MessageSenderController controller: null
    property real composerHeight: 150
    property bool allowUp: true
    property bool allowDown: true
    readonly property bool muted: silenced
    property alias text: input.text

    objectName: "messageSender"
    height: muted ? Units.u(110) : composerHeight

    // The keyboard focus leaves whatever holds it.
    function closeAll() {
        const w = root.Window.window
        if (w && w.activeFocusItem)
            w.activeFocusItem.focus = false
        input.focus = false
    }
    function focusInput() { input.forceActiveFocus() }

    Component.onCompleted: if (controller) controller.attachComposer(root)
    Component.onDestruction: if (controller) controller.detachComposer(root)
    onControllerChanged: if (controller) controller.attachComposer(root)

    function dragBy(dy) {
        let h = composerHeight - dy
        if (h > 300) {
            h = 300
            allowUp = false
        } else if (h >= 80) {
            allowUp = true
            allowDown = true
        } else {
            h = 80
            allowDown = false
        }
        composerHeight = h
    }

    function sendTextMessage() {
        const text = input.text
        if (text === "")
            return
        const send = root.sendHandler
        if (!send)
            return
        // The text stays when the message could not be created.
        const done = function (created) {
            if (created && input.text === text)
                input.text = ""
        }
        const sent = send(text)
        // A task of the engine takes one callback; a promise or a plain answer also does here.
        if (sent && typeof sent.then === "function" && !(sent instanceof Promise))
            sent.then(done)
        else
            Promise.resolve(sent).then(done)
    }

    Rectangle {
        objectName: "mutedBar"
        anchors.fill: parent
        visible: root.muted
        color: Theme.pageBackground
        Rectangle {
            anchors.fill: parent
            anchors.margins: Units.u(20)
            radius: Units.u(10)
            color: "#EEEEEE"
            Text {
                anchors.centerIn: parent
                text: L.lg("No speech allowed")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(28)
                color: Theme.secondaryText
            }
        }
    }

    DropInput {
        anchors.fill: parent
        visible: !root.muted
        enabled: !root.muted
        chat: root.chat
        composer: root.controller

        Rectangle {
            anchors.fill: parent
            visible: !root.muted
            color: "#F7F7F7"
            Rectangle { width: parent.width; height: 1; color: "#E0E0E0" }

            DragAbleDivider {
                id: handle
                width: parent.width
                height: 8
                allowUp: root.allowUp
                allowDown: root.allowDown
                onDrag: function (dy) { root.dragBy(dy) }
            }

            MessagePcTools {
                id: tools
                anchors.top: handle.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: Units.u(30)
                anchors.rightMargin: Units.u(30)
                chat: root.chat
                composer: root.controller
                textInput: input
            }

            Flickable {
                id: flick
                anchors.top: tools.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: Units.u(20)
                clip: true
                contentHeight: input.implicitHeight
                TextArea.flickable: TextArea {
                    id: input
                    objectName: "composerInput"
                    focus: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    font.pixelSize: Units.u(30)
                    color: Qt.rgba(0, 0, 0, 0.87)
                    // The composer's own colour is behind it already.
                    background: Item {}
                    Keys.onReturnPressed: function (event) {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        root.sendTextMessage()
                    }
                    Keys.onEnterPressed: root.sendTextMessage()
                }
            }
        }
    }
}
