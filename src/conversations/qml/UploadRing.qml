import QtQuick
import Kavrel.Core

// The upload of an own image or video: a ring filled to `progress` (0 to 1) on a
// translucent white track.
Item {
    id: ring
    property real progress: 0
    property real size: Units.u(80)
    property real lineWidth: Units.u(8)
    objectName: "uploadRing"
    width: size
    height: size
    onProgressChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = width / 2 - ring.lineWidth / 2
            ctx.lineWidth = ring.lineWidth
            ctx.strokeStyle = Qt.rgba(1, 1, 1, 150 / 255)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 2)
            ctx.stroke()
            if (ring.progress <= 0)
                return
            ctx.strokeStyle = Theme.primary
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * Math.min(1, ring.progress))
            ctx.stroke()
        }
    }
}
