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
        // Ternaries, not "??": the 6.4 cache compiler gets the latter wrong.
        return {
            left: v.left !== undefined && v.left !== null ? v.left : 0,
            top: v.top !== undefined && v.top !== null ? v.top : 0,
            right: v.right !== undefined && v.right !== null ? v.right : 0,
            bottom: v.bottom !== undefined && v.bottom !== null ? v.bottom : 0
        }
    }
    // Same left and right, same top and bottom.
    function symmetric(horizontal, vertical) {
        return { left: horizontal, top: vertical, right: horizontal, bottom: vertical }
    }
}
