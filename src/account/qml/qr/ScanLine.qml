import QtQuick
import Kavrel.Shell

// The scanner's line: a picture across the full width sweeping from the top to the
// bottom in 3 seconds, then again from the top. The height of the first layout with
// a height above 0 is kept for the life of the line.
Item {
    id: root

    property real sweepHeight: 0

    clip: true
    onHeightChanged: if (sweepHeight <= 0 && height > 0) sweepHeight = height
    Component.onCompleted: if (height > 0) sweepHeight = height

    Image {
        id: line
        width: root.width
        fillMode: Image.Stretch
        source: ImageSource.url("assets/images/scan_line.png")

        NumberAnimation on y {
            from: 0
            to: root.sweepHeight
            duration: 3000
            loops: Animation.Infinite
            running: root.sweepHeight > 0 && root.visible
        }
    }
}
