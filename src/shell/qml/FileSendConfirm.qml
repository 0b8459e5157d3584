import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell

// The body of the dialog that confirms sending picked or dropped files: "Send to:", the
// conversation (its avatar and title, ruled off), then the files, each with its type's
// icon, its name on one line and its size.
Column {
    id: root
    objectName: "FileSendConfirm"

    property var navEntry: null
    property string pageName
    property string heading
    property var chat: ({})
    property var files: []

    spacing: Units.u(10)

    Text {
        objectName: "fileSendHeading"
        width: root.width
        text: root.heading
        textFormat: Text.PlainText
        font.pixelSize: Units.u(30)
        font.weight: Font.DemiBold
        color: Theme.text
    }

    Item {
        objectName: "fileSendBody"
        width: root.width
        height: Units.u(300)

        Row {
            id: chatRow
            objectName: "fileSendChat"
            width: parent.width
            height: Units.u(60)
            spacing: Units.u(16)
            VymAvatar {
                anchors.verticalCenter: parent.verticalCenter
                record: root.chat ? root.chat : ({})
                size: Units.u(40)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: chatRow.width - Units.u(56)
                text: root.chat && root.chat.title ? String(root.chat.title) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Units.u(28)
                color: Theme.text
            }
        }
        Rectangle {
            id: rule
            anchors.top: chatRow.bottom
            width: parent.width
            height: 1
            color: "#DCDCDC"
        }

        ListView {
            objectName: "fileSendList"
            anchors.top: rule.bottom
            anchors.topMargin: Units.u(10)
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            spacing: Units.u(12)
            model: root.files
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Row {
                id: fileRow
                required property var modelData
                width: ListView.view.width
                height: Units.u(60)
                spacing: Units.u(14)
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.u(35)
                    height: Units.u(35)
                    sourceSize: Qt.size(width, height)
                    fillMode: Image.PreserveAspectFit
                    source: ImageSource.url("assets/filetypes/file_" + (fileRow.modelData.type ? modelData.type : "unknown") + ".png")
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - Units.u(49)
                    Text {
                        objectName: "fileSendName"
                        width: parent.width
                        text: fileRow.modelData.name ? String(modelData.name) : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Units.u(26)
                        color: Theme.text
                    }
                    Text {
                        width: parent.width
                        text: fileRow.modelData.size ? String(modelData.size) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(22)
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
