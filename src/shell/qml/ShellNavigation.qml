pragma Singleton
import QtQuick

// Finds the navigator a view lives in: the nearest ancestor that is a navigator view
// (it has a `navigator`) or a page that knows its entry (`entry.navigator`).
QtObject {
    function _isNavigator(n) {
        return !!n && typeof n.pop === "function" && n.canPop !== undefined
    }

    function navigatorOf(item) {
        for (let o = item; o; o = o.parent) {
            if (o.entry && _isNavigator(o.entry.navigator))
                return o.entry.navigator
            if (_isNavigator(o.navigator))
                return o.navigator
        }
        return null
    }

    // Closes the current page of the item's navigator when it has one to close.
    function maybePop(item) {
        const n = navigatorOf(item)
        if (n && n.canPop)
            n.pop()
    }
}
