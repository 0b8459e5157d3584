import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core
import Kavrel.Shell

// The square cut of a new avatar: a fixed 1:1 frame over the picture, which the user
// drags and zooms (wheel, pinch or the slider) underneath; what the frame shows is the
// cut. Closes with the cut as fractions of the picture ({x, y, side}) for "Done",
// nothing for "Cancel".
Rectangle {
    id: root
    objectName: "AvatarCropper"

    // A local file path.
    property string source

    // The picture's scale (displayed pixels per picture pixel) and its top-left corner
    // in the stage.
    property real zoom: 1
    property real px: 0
    property real py: 0
    // True once the picture is placed under the frame.
    property bool placed: false

    readonly property bool ready: picture.status === Image.Ready && picture.implicitWidth > 0
                                  && picture.implicitHeight > 0
    // The smallest scale at which the picture still fills the frame, and the largest.
    readonly property real minZoom: ready ? stage.frameSide / Math.min(picture.implicitWidth, picture.implicitHeight) : 1
    readonly property real maxZoom: minZoom * 5

    color: "#111111"

    // Zooms to `z` keeping the stage point (cx, cy) where it is.
    function zoomAt(z, cx, cy) {
        if (!ready)
            return
        const next = Math.max(minZoom, Math.min(maxZoom, z))
        const f = next / zoom
        zoom = next
        place(cx - (cx - px) * f, cy - (cy - py) * f)
    }

    function moveBy(dx, dy) {
        place(px + dx, py + dy)
    }

    // The picture never leaves a part of the frame uncovered.
    function place(x, y) {
        const w = picture.implicitWidth * zoom
        const h = picture.implicitHeight * zoom
        px = Math.min(stage.frameX, Math.max(stage.frameX + stage.frameSide - w, x))
        py = Math.min(stage.frameY, Math.max(stage.frameY + stage.frameSide - h, y))
    }

    function reset() {
        if (!ready)
            return
        zoom = minZoom
        place(stage.frameX + (stage.frameSide - picture.implicitWidth * zoom) / 2,
              stage.frameY + (stage.frameSide - picture.implicitHeight * zoom) / 2)
        placed = true
    }

    // What the frame shows, as fractions of the picture's width and height.
    function cut() {
        const w = picture.implicitWidth
        const h = picture.implicitHeight
        const side = stage.frameSide / zoom
        return Qt.rect((stage.frameX - px) / zoom / w, (stage.frameY - py) / zoom / h, side / w, side / h)
    }

    // After the layout settles, so the frame's size is final.
    onReadyChanged: Qt.callLater(root.reset)

    Item {
        id: stage
        objectName: "cropStage"
        anchors.fill: parent
        anchors.margins: Units.u(40)
        anchors.bottomMargin: Units.u(220)
        clip: true

        readonly property real frameSide: Math.max(1, Math.min(width, height) - Units.u(20))
        readonly property real frameX: (width - frameSide) / 2
        readonly property real frameY: (height - frameSide) / 2

        onFrameSideChanged: Qt.callLater(root.reset)
        onWidthChanged: Qt.callLater(root.reset)
        onHeightChanged: Qt.callLater(root.reset)

        Image {
            id: picture
            objectName: "cropPicture"
            x: root.px
            y: root.py
            width: implicitWidth * root.zoom
            height: implicitHeight * root.zoom
            asynchronous: true
            autoTransform: true
            smooth: true
            // Large photos are shown from a smaller copy; the cut is taken from the file.
            sourceSize: Qt.size(2048, 2048)
            source: root.source !== "" ? "file://" + root.source : ""
        }

        // Outside the frame the picture is dimmed.
        Rectangle { x: 0; y: 0; width: parent.width; height: stage.frameY; color: "#99000000" }
        Rectangle {
            x: 0; y: stage.frameY + stage.frameSide
            width: parent.width; height: parent.height - y; color: "#99000000"
        }
        Rectangle { x: 0; y: stage.frameY; width: stage.frameX; height: stage.frameSide; color: "#99000000" }
        Rectangle {
            x: stage.frameX + stage.frameSide; y: stage.frameY
            width: parent.width - x; height: stage.frameSide; color: "#99000000"
        }
        Rectangle {
            objectName: "cropFrame"
            visible: root.placed
            x: stage.frameX
            y: stage.frameY
            width: stage.frameSide
            height: stage.frameSide
            color: "transparent"
            border.color: "white"
            border.width: 2
        }

        MouseArea {
            anchors.fill: parent
            enabled: root.placed
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            property point last
            onPressed: mouse => last = Qt.point(mouse.x, mouse.y)
            onPositionChanged: mouse => {
                root.moveBy(mouse.x - last.x, mouse.y - last.y)
                last = Qt.point(mouse.x, mouse.y)
            }
            onWheel: wheel => root.zoomAt(root.zoom * Math.pow(1.1, wheel.angleDelta.y / 120), wheel.x, wheel.y)
        }
        PinchHandler {
            target: null
            enabled: root.placed
            property real startZoom: 1
            onActiveChanged: if (active) startZoom = root.zoom
            onActiveScaleChanged: root.zoomAt(startZoom * activeScale, centroid.position.x, centroid.position.y)
        }
    }

    Slider {
        id: zoomSlider
        objectName: "cropZoom"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: buttons.top
        anchors.bottomMargin: Units.u(30)
        width: Math.min(parent.width - Units.u(80), Units.u(600))
        enabled: root.placed
        from: root.minZoom
        to: root.maxZoom
        value: root.zoom
        onMoved: root.zoomAt(value, stage.frameX + stage.frameSide / 2, stage.frameY + stage.frameSide / 2)
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.u(40)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Units.u(60)
        SmallButton {
            objectName: "cropCancel"
            text: L.lg("Cancel")
            bgColor: "#555555"
            onTap: AppRouter.pop()
        }
        SmallButton {
            objectName: "cropDone"
            text: L.lg("Done")
            disable: !root.placed
            onTap: AppRouter.pop(root.cut())
        }
    }
}
