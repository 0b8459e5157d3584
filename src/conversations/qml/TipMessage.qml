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

    property bool _overLink: false
    // The pointer rests at (x, y) of this item (called by the list, as for text rows).
    function pointAt(x, y) {
        const p = tip.mapToItem(text, x, y)
        _overLink = p.x >= 0 && p.y >= 0 && p.x < text.width && p.y < text.height
                    && MessageText.spanAt(parts.spans, text.positionAt(p.x, p.y)).kind === "link"
    }
    function pointLeft() { _overLink = false }
    function release() { _overLink = false }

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
                // Set from the list's one hover handler (see pointAt).
                cursorShape: tip._overLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: function (mouse) {
                    const span = MessageText.spanAt(tip.parts.spans, text.positionAt(mouse.x, mouse.y))
                    if (span.kind === "link")
                        MessageText.openTipLink(String(span.url), tip.fromService)
                }
            }
        }
    }
}
