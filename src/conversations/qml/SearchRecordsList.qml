import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The scrolled list of a chat-record search with its load-more footer; reaching its end
// asks the pager for the next page.
SlotListView {
    id: recordsList

    property SearchRecordsPager pager: null

    clip: true
    model: pager ? pager.rows : null
    footerContent: SearchRecordsFooter {
        mode: recordsList.pager ? recordsList.pager.mode : "idle"
        list: recordsList
    }
    onContentYChanged: {
        if (pager && contentHeight > height && contentY + height > contentHeight - 100)
            pager.loadMore()
    }
}
