import QtQuick
import Kavrel.Shell

// The picture of a menu entry: its image, else its glyph in the current text colour,
// else a question mark.
Item {
    id: root

    property var entry
    property real iconSize: 17
    property color color: "#222222"

    readonly property url _imageUrl: entry && entry.image ? ImageSource.url(entry.image) : ""
    readonly property bool _showImage: _imageUrl.toString() !== "" && picture.status !== Image.Error
    readonly property real _imageSide: entry && entry.imageSize > 0 ? entry.imageSize : iconSize

    implicitWidth: _showImage ? _imageSide : glyph.implicitWidth
    implicitHeight: _showImage ? _imageSide : glyph.implicitHeight

    Image {
        id: picture
        anchors.centerIn: parent
        width: root._imageSide
        height: root._imageSide
        visible: root._showImage
        source: root._imageUrl
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }

    Text {
        id: glyph
        anchors.centerIn: parent
        visible: !root._showImage
        text: root.entry && root.entry.icon ? root.entry.icon : "?"
        textFormat: Text.PlainText
        font.pixelSize: root.iconSize
        color: root.color
    }
}
