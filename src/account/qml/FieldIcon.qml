import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The picture before a form field.
Image {
    property string asset

    width: Units.u(40)
    height: Units.u(40)
    sourceSize: Qt.size(width * 2, height * 2)
    fillMode: Image.PreserveAspectFit
    source: ImageSource.url(asset)
}
