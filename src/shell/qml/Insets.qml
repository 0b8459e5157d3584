pragma Singleton
import QtQuick

// Insets written as one number for every side or as {left, top, right, bottom}.
QtObject {
    function of(v, fallback) {
        if (v === undefined || v === null) {
            if (fallback === undefined)
                return { left: 0, top: 0, right: 0, bottom: 0 }
            return of(fallback)
        }
        if (typeof v === "number")
            return { left: v, top: v, right: v, bottom: v }
        return {
            left: v.left ?? 0,
            top: v.top ?? 0,
            right: v.right ?? 0,
            bottom: v.bottom ?? 0
        }
    }
    // Same left and right, same top and bottom.
    function symmetric(horizontal, vertical) {
        return { left: horizontal, top: vertical, right: horizontal, bottom: vertical }
    }
}
