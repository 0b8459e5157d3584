pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// The emoji picker: the category bar (recent first, opening on the smileys), a grid of 8
// columns and the search field. An emoji with skin tones offers them on a right click or
// a long press. A pick is recorded as recently used and handed to `selected`.
Rectangle {
    id: root

    property color backgroundColor: "white"

    signal selected(string emoji)

    readonly property var _idleIcons: [
        "assets/images/emoji_recent.png", "assets/images/emoji_faces.png", "assets/images/emoji_animals.png",
        "assets/images/emoji_food.png", "assets/images/emoji_activities.png", "assets/images/emoji_places.png",
        "assets/images/emoji_objects.png", "assets/images/emoji_symbols.png", "assets/images/emoji_flags.png"
    ]
    readonly property var _currentIcons: [
        "assets/images/emoji_recent_1.png", "assets/images/emoji_faces_1.png", "assets/images/emoji_animals_1.png",
        "assets/images/emoji_food_1.png", "assets/images/emoji_activities_1.png", "assets/images/emoji_places_1.png",
        "assets/images/emoji_objects_1.png", "assets/images/emoji_symbols_1.png", "assets/images/emoji_flags_1.png"
    ]
    readonly property real _cell: grid.width / 8

    objectName: "emojiBox"
    color: "white"
    clip: true

    function pick(emoji) {
        toneStrip.close()
        picker.pick(emoji)
        root.selected(emoji)
    }

    EmojiPicker {
        id: picker
        keyword: search.text
    }

    // A press anywhere else in the box stays in the box.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Item {
        id: bar
        objectName: "emojiCategoryBar"
        width: parent.width
        height: Units.u(46) + 8
        readonly property real tabWidth: width / picker.categoryCount

        Row {
            anchors.fill: parent
            Repeater {
                model: picker.categoryCount
                delegate: Item {
                    id: tab
                    required property int index
                    objectName: "emojiTab" + index
                    width: bar.tabWidth
                    height: bar.height
                    Image {
                        anchors.centerIn: parent
                        width: Units.u(32)
                        height: Units.u(32)
                        sourceSize: Qt.size(width * 2, height * 2)
                        source: ImageSource.url(tab.index === picker.category ? root._currentIcons[tab.index] : root._idleIcons[tab.index])
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            search.text = ""
                            picker.category = tab.index
                        }
                    }
                }
            }
        }
        Rectangle {
            objectName: "emojiIndicator"
            y: parent.height - height
            width: bar.tabWidth
            height: 2
            color: Theme.primary
            x: picker.category * bar.tabWidth
            Behavior on x { NumberAnimation { duration: 300 } }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#EEEEEE"; z: -1 }
    }

    GridView {
        id: grid
        objectName: "emojiGrid"
        anchors.top: bar.bottom
        anchors.bottom: searchBar.top
        width: parent.width
        clip: true
        cellWidth: width / 8
        cellHeight: cellWidth
        model: picker
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onModelChanged: positionViewAtBeginning()
        Connections {
            target: picker
            function onModelReset() { grid.positionViewAtBeginning() }
        }
        delegate: Item {
            id: cellItem
            required property int index
            required property string emoji
            required property var tones
            width: grid.cellWidth
            height: grid.cellHeight
            readonly property bool hasTones: tones && tones.length > 0
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: 4
                color: cellMouse.containsMouse ? "#F0F0F0" : "transparent"
            }
            Text {
                anchors.centerIn: parent
                text: cellItem.emoji
                textFormat: Text.PlainText
                renderType: Text.NativeRendering
                font.pixelSize: Math.min(Units.u(60), grid.cellWidth * 0.62)
            }
            // A small mark for an emoji with skin tones.
            Rectangle {
                visible: cellItem.hasTones
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 4
                width: 4
                height: 4
                radius: 2
                color: "#BDBDBD"
            }
            MouseArea {
                id: cellMouse
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: function (event) {
                    if (event.button === Qt.RightButton && cellItem.hasTones)
                        toneStrip.openFor(cellItem, cellItem.emoji, cellItem.tones)
                    else if (event.button === Qt.LeftButton)
                        root.pick(cellItem.emoji)
                }
                onPressAndHold: if (cellItem.hasTones) toneStrip.openFor(cellItem, cellItem.emoji, cellItem.tones)
            }
        }
    }

    Text {
        objectName: "emojiNoHistory"
        anchors.centerIn: grid
        visible: picker.category === 0 && picker.count === 0 && search.text === ""
        text: L.lg("No history")
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: "#BDBDBD"
    }

    Rectangle {
        id: searchBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 36
        color: root.backgroundColor
        Rectangle { width: parent.width; height: 1; color: "#EEEEEE" }
        TextField {
            id: search
            objectName: "emojiSearch"
            anchors.fill: parent
            anchors.margins: 4
            placeholderText: L.lg("Search")
            font.pixelSize: 13
            selectByMouse: true
            background: Rectangle { radius: 4; color: "#F5F5F5" }
        }
    }

    // The skin tones of one emoji, over its cell.
    Rectangle {
        id: toneStrip
        objectName: "emojiTones"
        property var choices: []
        visible: false
        z: 5
        width: toneRow.width + 8
        height: root._cell + 8
        radius: 6
        color: "white"
        border.color: "#DDDDDD"

        function openFor(cell, base, variants) {
            choices = [base].concat(variants)
            const p = cell.mapToItem(root, 0, 0)
            x = Math.max(0, Math.min(root.width - width, p.x + cell.width / 2 - width / 2))
            y = Math.max(0, p.y - height)
            visible = true
        }
        function close() { visible = false }

        Row {
            id: toneRow
            x: 4
            y: 4
            Repeater {
                model: toneStrip.choices
                delegate: Item {
                    id: tone
                    required property string modelData
                    width: root._cell
                    height: root._cell
                    Text {
                        anchors.centerIn: parent
                        text: tone.modelData
                        textFormat: Text.PlainText
                        renderType: Text.NativeRendering
                        font.pixelSize: Math.min(Units.u(60), root._cell * 0.62)
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.pick(tone.modelData)
                    }
                }
            }
        }
    }
    // Closes the tones on a press beside them.
    MouseArea {
        anchors.fill: parent
        visible: toneStrip.visible
        z: 4
        onPressed: toneStrip.close()
    }
}
