import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// A tip of the service (group events and the like): its template with the named parts in
// the link colour; a part's link opens only when the tip came from the service.
Item {
    id: tip

    property var message: ({})
    readonly property bool fromService: !message.send_user_id || String(message.send_user_id) === ""
    readonly property var parts: MessageText.tip(L.lg(message.data !== undefined ? String(message.data) : ""))

    height: pill.height + 16

    Rectangle {
        id: pill
        objectName: "tipPill"
        anchors.centerIn: parent
        width: Math.min(tip.width - 16, text.implicitWidth + 20)
        height: text.implicitHeight + 8
        radius: 10
        color: Qt.rgba(0, 0, 0, 10 / 255)
        TextEdit {
            id: text
            objectName: "tipText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, tip.width - 36)
            readOnly: true
            selectByMouse: false
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            text: tip.parts.text
            color: "#666666"
            font.pixelSize: Units.u(24)
            SpanHighlighter {
                document: text.textDocument
                spans: tip.parts.spans
                linkColor: "#2440B3"
            }
            MouseArea {
                id: pointer
                anchors.fill: parent
                // Looked up as the pointer moves, not for every row made.
                cursorShape: Qt.ArrowCursor
                onEntered: pointer._pointAt(pointer.mouseX, pointer.mouseY)
                onPositionChanged: function (mouse) { pointer._pointAt(mouse.x, mouse.y) }
                function _pointAt(x, y) {
                    pointer.cursorShape = MessageText.spanAt(tip.parts.spans, text.positionAt(x, y)).kind === "link" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                hoverEnabled: true
                onClicked: function (mouse) {
                    const span = MessageText.spanAt(tip.parts.spans, text.positionAt(mouse.x, mouse.y))
                    if (span.kind === "link")
                        MessageText.openTipLink(String(span.url), tip.fromService)
                }
            }
        }
    }
}
