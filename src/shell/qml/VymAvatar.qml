import QtQuick
import Kavrel.Shell

// The round avatar of a user, contact, group or chat record: its "avatar" picture over a
// letter avatar of "title" (else "name"). A missing, refused or broken picture leaves
// the letter avatar showing. `size` is the side in pixels.
Item {
    id: root

    property var record: ({})
    property real size: 40

    readonly property var _style: AvatarStyle.style(record ? { title: record.title, name: record.name } : {})
    readonly property string letter: _style.letter
    readonly property color topColor: _style.top
    readonly property color bottomColor: _style.bottom
    readonly property string _avatar: record && record.avatar ? String(record.avatar) : ""
    readonly property bool pictureShown: picture.status === AvatarImage.Ready

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0; color: root.topColor }
            GradientStop { position: 1; color: root.bottomColor }
        }

        Text {
            objectName: "avatarLetter"
            anchors.fill: parent
            anchors.margins: root.size / 5
            text: root.letter
            textFormat: Text.PlainText
            color: "white"
            font.bold: true
            // The size Text.Fit would pick, without its layout at every size tried.
            font.pixelSize: AvatarStyle.letterPixelSize(text, width, height)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
        }
    }

    AvatarImage {
        id: picture
        anchors.fill: parent
        source: root._avatar
    }
}
