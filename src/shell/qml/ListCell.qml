import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// The standard list row: leading icon, title with the search word highlighted, subtitle,
// trailing part and arrow, with hover and press feedback. The title is plain text: the
// keyword's occurrences are coloured without reading any of it as markup.
Item {
    id: root

    property string title
    property string keyword
    property Item icon: null
    property string iconPath
    property real iconSize: Units.u(42)
    property bool enableHover: true
    property bool goNext: true
    property var padding: ({ left: Units.u(30), top: Units.u(10), right: Units.u(30), bottom: Units.u(10) })
    // {size (design units), weight, color}; the theme's medium title style when absent.
    property var style: undefined
    property var titleColor: undefined
    property Item subtitle: null
    property Item trailing: null
    property Item topLineWidget: null
    property Item bottomLineWidget: null
    property real bottomLineHeight: 0

    signal tap()

    readonly property var _style: style !== undefined && style !== null ? style : Theme.titleMedium
    readonly property color _titleColor: titleColor !== undefined && titleColor !== null ? titleColor : _style.color
    readonly property var _pad: Insets.of(padding)
    readonly property alias titleHighlighter: highlighter

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        ItemSlot {
            Layout.fillWidth: true
            item: root.topLineWidget
            fill: true
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: rowLayout.implicitHeight + root._pad.top + root._pad.bottom
            implicitWidth: rowLayout.implicitWidth + root._pad.left + root._pad.right

            HoverBg {
                anchors.fill: parent
                visible: root.enableHover
                enabled: root.enableHover
                onTap: root.tap()
            }
            Rectangle {
                anchors.fill: parent
                visible: !root.enableHover
                color: Theme.background
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.tap()
                }
            }

            RowLayout {
                id: rowLayout
                anchors.fill: parent
                anchors.leftMargin: root._pad.left
                anchors.rightMargin: root._pad.right
                anchors.topMargin: root._pad.top
                anchors.bottomMargin: root._pad.bottom
                spacing: Units.u(24)

                ItemSlot {
                    item: root.icon
                }
                Image {
                    visible: !root.icon && root.iconPath !== ""
                    Layout.preferredWidth: visible ? root.iconSize : 0
                    Layout.preferredHeight: visible ? root.iconSize : 0
                    source: visible ? ImageSource.url(root.iconPath) : ""
                    sourceSize: Qt.size(root.iconSize * 2, root.iconSize * 2)
                    fillMode: Image.PreserveAspectFit
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Units.u(4)

                    TextEdit {
                        id: titleText
                        objectName: "listCellTitle"
                        Layout.fillWidth: true
                        text: root.title
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        enabled: false // a label: the row takes the pointer
                        selectByMouse: false
                        activeFocusOnPress: false
                        wrapMode: TextEdit.Wrap
                        clip: true
                        font.pixelSize: Units.u(root._style.size)
                        font.weight: root._style.weight
                        color: root._titleColor

                        KeywordHighlighter {
                            id: highlighter
                            textDocument: titleText.textDocument
                            keyword: root.keyword
                            color: Theme.primary
                        }
                    }
                    ItemSlot {
                        Layout.fillWidth: true
                        item: root.subtitle
                        fill: true
                    }
                }

                Row {
                    spacing: Units.u(5)
                    ItemSlot {
                        anchors.verticalCenter: parent.verticalCenter
                        item: root.trailing
                    }
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.goNext
                        width: Units.u(28)
                        height: Units.u(28)
                        source: ImageSource.url("assets/images/right_arrow.png")
                        sourceSize: Qt.size(width * 2, height * 2)
                        fillMode: Image.PreserveAspectFit
                    }
                }
            }
        }

        ItemSlot {
            Layout.fillWidth: true
            item: root.bottomLineWidget
            fill: true
        }
        Item {
            visible: !root.bottomLineWidget && root.bottomLineHeight > 0
            Layout.fillWidth: true
            implicitHeight: root.bottomLineHeight
        }
    }
}
