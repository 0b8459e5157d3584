pragma Singleton
import QtQuick

// Sizes are written in design units; on the desktop the design size is twice the
// window's, so one unit is half a logical pixel at every window size.
QtObject {
    readonly property real scale: 0.5
    function u(n) { return n * scale }
}
