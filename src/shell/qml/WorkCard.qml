import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// One service of the work screen: picture, title and description, and one button,
// filled or outlined, that runs tap(). Only the button reacts to the pointer.
Rectangle {
    id: root

    property Item image: null
    property string buttonText
    property bool filled: true
    property string title
    property string info

    signal tap()

    color: "white"
    radius: Units.u(16)
    implicitWidth: Units.u(690)
    implicitHeight: row.implicitHeight + Units.u(48)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Units.u(24)
        spacing: Units.u(20)

        ItemSlot {
            Layout.alignment: Qt.AlignTop
            item: root.image
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Units.u(8)
            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: Units.u(30)
                font.bold: true
                color: "#222222"
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: root.info
                textFormat: Text.PlainText
                font.pixelSize: Units.u(26)
                color: "#A4A4A4"
                wrapMode: Text.Wrap
            }
        }
        VymButtonWidget {
            objectName: "workCardButton"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: buttonLabel.implicitWidth + Units.u(48)
            implicitHeight: Units.u(58)
            onTap: root.tap()
            Rectangle {
                width: parent.width
                height: parent.height
                radius: Units.u(10)
                color: root.filled ? "#1D9BF0" : "#F3F9FF"
                border.width: root.filled ? 0 : 1
                border.color: "#1D9BF0"
                Text {
                    id: buttonLabel
                    anchors.centerIn: parent
                    text: root.buttonText
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(26)
                    color: root.filled ? "white" : "#1D9BF0"
                }
            }
        }
    }
}
