import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The centred placeholder of empty and loading lists.
Item {
    id: root

    property bool loading: false

    implicitWidth: loading ? dots.implicitWidth : empty.implicitWidth
    implicitHeight: loading ? dots.implicitHeight : empty.implicitHeight

    LoadingDots {
        id: dots
        objectName: "loadingDots"
        anchors.centerIn: parent
        visible: root.loading
        size: 20
        color: Theme.bodyLarge.color
    }

    Column {
        id: empty
        objectName: "emptyState"
        anchors.centerIn: parent
        visible: !root.loading
        spacing: Units.u(20)
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.u(300)
            height: Units.u(300)
            source: ImageSource.url("assets/images/no_data2.png")
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: Image.PreserveAspectFit
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.lg("No data")
            textFormat: Text.PlainText
            color: Theme.bodyLarge.color
            font.pixelSize: Units.u(Theme.bodyLarge.size)
            font.weight: Theme.bodyLarge.weight
        }
    }
}
