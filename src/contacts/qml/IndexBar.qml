pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The letter strip: the search icon (to the top), then one 20-pixel row per letter. A tap
// or a vertical drag jumps to a letter's section; while dragging, a bubble shows the letter.
Item {
    id: bar

    property var letters: []
    property string highlighted
    property int current: -1     // 0: the search row, k: letter k - 1
    property bool dragging: false

    signal jump(string letter)

    width: 20
    height: 26 + letters.length * 20

    function _rowAt(y) { return Math.floor(y / 20) - 1 }

    Column {
        Item {
            width: 20
            height: 26
            Image {
                anchors.centerIn: parent
                width: 20
                height: 20
                source: ImageSource.url("assets/images/search.png")
                sourceSize: Qt.size(40, 40)
            }
        }
        Repeater {
            model: bar.letters
            delegate: Item {
                required property string modelData
                required property int index
                readonly property bool lit: bar.dragging ? bar.current === index + 1 : bar.highlighted === modelData
                width: 20
                height: 20
                Rectangle {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    radius: 8
                    color: parent.lit ? Theme.primary : "transparent"
                }
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: parent.lit ? "white" : Theme.text
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        function _go(y) {
            if (y < 26) {
                bar.current = 0
                bar.jump("-1")
                return
            }
            const k = Math.min(Math.floor((y - 26) / 20) + 1, bar.letters.length)
            if (k > 0 && k !== bar.current) {
                bar.current = k
                bar.jump(bar.letters[k - 1])
            }
        }
        onPressed: function (m) { bar.dragging = true; _go(m.y) }
        onPositionChanged: function (m) { if (pressed) _go(m.y) }
        onReleased: { bar.dragging = false; bar.current = -1 }
        onCanceled: { bar.dragging = false; bar.current = -1 }
    }

    // The letter being dragged over, beside the strip.
    Rectangle {
        visible: bar.dragging && bar.current > 0
        x: -50
        y: 26 + (bar.current - 1) * 20 - 10
        width: 40
        height: 40
        radius: 20
        color: Theme.primary
        Text {
            anchors.centerIn: parent
            text: bar.current > 0 ? bar.letters[bar.current - 1] : ""
            textFormat: Text.PlainText
            font.pixelSize: 24
            color: "white"
        }
    }
}
