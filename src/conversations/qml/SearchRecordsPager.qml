import QtQuick
import Kavrel.Shell

// The paging of a chat-record search: pages of 50 from `query`, appended in arrival order.
// A new keyword starts again from the first page, and a page still on its way for the
// keyword before is dropped (the page's sequence moves on).
QtObject {
    id: pager

    // function (sequence, keyword, offset): the task of one page
    property var query: null
    property string keyword
    property int pageNumber: 1
    // the footer's state: "idle", "loading", "failed" or "none"
    property string mode: "idle"
    readonly property int pageSize: 50
    readonly property ListModel rows: ListModel {}
    readonly property SearchSequence sequence: SearchSequence {}

    function _fetch() {
        if (pageNumber > 1)
            mode = "loading"
        const rows = pager.rows
        query(sequence, keyword, (pageNumber - 1) * pageSize).then(function (list) {
            // Undefined: a newer keyword, or the page has gone.
            if (!Array.isArray(list))
                return
            pager.mode = list.length >= pager.pageSize ? "idle" : "none"
            for (let i = 0; i < list.length; ++i)
                rows.append({ result: list[i] })
        })
    }

    function search(text) {
        keyword = text
        sequence.next()
        pageNumber = 1
        rows.clear()
        mode = "idle"
        if (text !== "")
            _fetch()
    }

    // Only while the footer is idle and the list holds a page or more.
    function loadMore() {
        if (keyword === "" || mode !== "idle" || rows.count < pageSize)
            return false
        pageNumber += 1
        _fetch()
        return true
    }
}
