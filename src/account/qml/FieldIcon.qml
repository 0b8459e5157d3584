import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The picture before a form field; no room taken without one.
Image {
    property string asset

    visible: asset !== ""
    width: visible ? Units.u(40) : 0
    height: Units.u(40)
    sourceSize: Qt.size(width * 2, height * 2)
    fillMode: Image.PreserveAspectFit
    source: asset !== "" ? ImageSource.url(asset) : ""
}
