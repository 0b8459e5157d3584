pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavrel.Core
import Kavrel.Shell

// The bottom share sheet: rows of icon items, each row scrolling sideways, and a cancel
// row. A tap on an item runs its action and closes the sheet; a tap outside, the cancel
// row or a downward drag closes it too. show(context) opens it at the foot of the page
// that holds `context` and does not wait for it to close.
Popup {
    id: root

    default property list<ShareChannel> channels
    property string cancelTitle: L.lg("Cancel")
    property color cancelColor: "#222222"
    property color itemTextColor: "#999999"
    property int animationDuration: 250

    function show(context) {
        parent = _pageOf(context)
        open()
    }
    function _pageOf(item) {
        for (let o = item; o; o = o.parent) {
            if (o.entry !== undefined && o.entry !== null)
                return o
            if (!o.parent)
                return o
        }
        return item
    }
    function _choose(item) {
        item.tap()
        close()
    }

    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    width: parent ? parent.width : 0
    x: 0
    y: parent ? parent.height - height : 0

    enter: Transition {
        NumberAnimation { property: "y"; from: root.parent ? root.parent.height : 0
                          to: root.parent ? root.parent.height - root.height : 0
                          duration: root.animationDuration; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: root.parent ? root.parent.height : 0
                          duration: root.animationDuration; easing.type: Easing.InCubic }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "white"
        }
        // Only the top corners are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 8
            color: "white"
        }
    }

    contentItem: Column {
        id: column

        DragHandler {
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > 40) root.close()
        }

        Repeater {
            model: root.channels
            delegate: Column {
                id: group
                required property var modelData
                width: column.width

                Flickable {
                    objectName: "shareRow"
                    width: parent.width
                    height: itemsRow.implicitHeight + 24
                    contentWidth: itemsRow.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Row {
                        id: itemsRow
                        y: 12
                        Repeater {
                            model: group.modelData.items
                            delegate: Item {
                                id: cell
                                required property var modelData
                                readonly property bool custom: modelData.type === 100
                                // An item of type 100 without its view is left out.
                                visible: !custom || !!modelData.customWidget
                                width: visible ? 68 : 0
                                height: visible ? cellColumn.implicitHeight : 0

                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: root._choose(cell.modelData)
                                }
                                Column {
                                    id: cellColumn
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    spacing: 8
                                    Item {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 48
                                        height: cell.custom && picture.item ? picture.item.implicitHeight : 48
                                        // An item of type 100 shows the caller's view, the others their icon.
                                        Loader {
                                            id: picture
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            sourceComponent: cell.custom ? cell.modelData.customWidget : null
                                        }
                                        Image {
                                            visible: !cell.custom
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            width: 48
                                            height: 48
                                            source: cell.custom ? "" : ImageSource.url(ShellHelpers.shareIcon(cell.modelData.type))
                                            sourceSize: Qt.size(144, 144)
                                            fillMode: Image.PreserveAspectFit
                                        }
                                    }
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 48
                                        text: cell.modelData.title
                                        textFormat: Text.PlainText
                                        horizontalAlignment: Text.AlignHCenter
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 10
                                        color: root.itemTextColor
                                    }
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    x: 15
                    width: parent.width - 30
                    height: 0.5
                    color: "#F0F0F0"
                }
            }
        }

        Item {
            objectName: "shareCancel"
            width: column.width
            height: 50
            Text {
                anchors.centerIn: parent
                text: root.cancelTitle
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: 600
                color: root.cancelColor
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.close()
            }
        }
    }
}
