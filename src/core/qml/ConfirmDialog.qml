import QtQuick
import Kavrel.Core

// The confirmation and one-button dialogs of UI.confirm and UI.dialog. The buttons
// only report; the opener closes the dialog and runs the callbacks.
Rectangle {
    id: dialog

    property var navEntry: null
    property string title
    property string message
    property string cancelText
    property string confirmText
    property color confirmTextColor: Theme.primary
    property bool showCancel: true
    property var contentWidget: null
    property var contentProperties: ({})
    property var titleWidget: null

    readonly property real innerWidth: width - 32

    implicitWidth: 300
    implicitHeight: body.implicitHeight + 1 + buttonRow.height
    radius: 14
    color: "#F9F9F9"

    Column {
        id: body
        width: parent.width
        topPadding: 20
        bottomPadding: 20
        leftPadding: 16
        rightPadding: 16
        spacing: 8

        Text {
            visible: !dialog.titleWidget && dialog.title !== ""
            width: dialog.innerWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.title
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Item {
            id: titleHost
            visible: !!dialog.titleWidget
            width: dialog.innerWidth
            height: childrenRect.height
        }
        Text {
            visible: !dialog.contentWidget
            width: dialog.innerWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.message
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Theme.text
        }
        Item {
            id: contentHost
            visible: !!dialog.contentWidget
            width: dialog.innerWidth
            height: childrenRect.height
        }
    }

    Rectangle {
        anchors.top: body.bottom
        width: parent.width
        height: 1
        color: "#DCDCDC"
    }

    Row {
        id: buttonRow
        anchors.bottom: parent.bottom
        width: parent.width
        height: 44

        Item {
            visible: dialog.showCancel
            width: dialog.showCancel ? parent.width / 2 : 0
            height: parent.height
            Text {
                anchors.centerIn: parent
                text: dialog.cancelText
                textFormat: Text.PlainText
                font.pixelSize: 17
                color: Theme.text
            }
            MouseArea {
                anchors.fill: parent
                onClicked: dialog.navEntry.trigger("cancel", undefined)
            }
        }
        Rectangle {
            visible: dialog.showCancel
            width: 1
            height: parent.height
            color: "#DCDCDC"
        }
        Item {
            width: dialog.showCancel ? parent.width / 2 - 1 : parent.width
            height: parent.height
            Text {
                anchors.centerIn: parent
                text: dialog.confirmText
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: dialog.confirmTextColor
            }
            MouseArea {
                anchors.fill: parent
                onClicked: dialog.navEntry.trigger("confirm", undefined)
            }
        }
    }

    Component.onCompleted: {
        if (titleWidget) {
            const t = ViewFactory.create(titleWidget, titleHost, { navEntry: navEntry })
            if (t)
                t.width = Qt.binding(() => titleHost.width)
        }
        if (contentWidget) {
            const props = Object.assign({}, contentProperties)
            props.navEntry = navEntry
            const c = ViewFactory.create(contentWidget, contentHost, props)
            if (c)
                c.width = Qt.binding(() => contentHost.width)
        }
    }
}
