import QtQuick
import Kavrel.Core

// The load-more footer of the chat-record lists, always shown, in grey.
Item {
    id: footer

    // "idle", "loading", "failed" or "none" (no more data)
    property string mode: "idle"
    property Flickable list: null

    objectName: "searchRecordsFooter"
    height: 60

    Text {
        objectName: "searchRecordsFooterText"
        anchors.centerIn: parent
        text: footer.mode === "loading" ? L.lg("Loading...")
              : footer.mode === "failed" ? L.lg("Load failed")
              : footer.mode === "none" ? L.lg("No more")
              : (footer.list && footer.list.atYEnd && footer.list.dragging ? L.lg("Release to load more")
                                                                            : L.lg("Pull up to load more"))
        textFormat: Text.PlainText
        font.pixelSize: Units.u(26)
        color: Theme.secondaryText
    }
}
