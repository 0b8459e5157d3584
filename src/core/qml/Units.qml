pragma Singleton
import QtQuick

// Sizes are written in design units; on the desktop one unit is half a logical pixel.
QtObject {
    readonly property real scale: 0.5
    function u(n) { return n * scale }
}
