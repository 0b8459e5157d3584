import QtQuick

// A light-grey ring turning once every 1.2 seconds: a message still sending.
Item {
    id: ring
    property real size: 24
    property real lineWidth: 4
    property color color: "#D2D2D2"
    width: size
    height: size

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = Math.max(1, ring.lineWidth / 2)
            ctx.strokeStyle = ring.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - ctx.lineWidth, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            running: ring.visible
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
