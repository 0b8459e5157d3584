import QtQuick
import Kavrel.Shell
import Kavrel.Core

// The rounded text button of forms and sheets: grey and inert when `disable`,
// full width when `bigButton`, 56 du high unless a height or a padding is given.
// Tab reaches it; Space, Enter or Return presses it.
Item {
    id: root

    activeFocusOnTab: !disable
    Keys.onSpacePressed: if (!disable) root.tap()
    Keys.onReturnPressed: if (!disable) root.tap()
    Keys.onEnterPressed: if (!disable) root.tap()

    property string text
    property var bgColor: undefined
    property bool bigButton: false
    property bool disable: false
    // A number or {left, top, right, bottom}; given, the height follows the content.
    property var padding: undefined
    property real minWidth: Units.u(100)
    property var pressBgColor: undefined
    property real radius: Units.u(10)
    property color textColor: "white"

    signal tap()

    readonly property var _pad: Insets.of(padding, Insets.symmetric(Units.u(16), 0))
    readonly property color _fill: disable ? "#BDBDBD" : (bgColor !== undefined && bgColor !== null ? bgColor : Theme.primary)

    implicitWidth: bigButton && parent ? parent.width
                                       : Math.max(minWidth, label.implicitWidth + _pad.left + _pad.right)
    implicitHeight: padding === undefined || padding === null
                    ? Units.u(56) : label.implicitHeight + _pad.top + _pad.bottom

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        // With a press colour the pressable wrapper paints the fill.
        color: root.disable || root.pressBgColor === undefined || root.pressBgColor === null
               ? root._fill : "transparent"
    }

    VymButtonWidget {
        anchors.fill: parent
        visible: !root.disable
        enabled: !root.disable
        color: root.pressBgColor === undefined || root.pressBgColor === null ? undefined : root._fill
        pressColor: root.pressBgColor
        onTap: root.tap()

        Text {
            width: parent.width
            height: parent.height
            text: root.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Units.u(26)
            color: root.textColor
        }
    }

    // The disabled button shows its text without any press layer.
    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: root._pad.left
        anchors.rightMargin: root._pad.right
        anchors.topMargin: root._pad.top
        anchors.bottomMargin: root._pad.bottom
        visible: root.disable
        text: root.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Units.u(26)
        color: "white"
    }

    // Where the keyboard is.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: root.radius + 3
        visible: root.activeFocus
        color: "transparent"
        border.width: 2
        border.color: Theme.primary
        opacity: 0.6
    }
}
