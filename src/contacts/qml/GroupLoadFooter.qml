import QtQuick
import Kavrel.Core

// The load-more footer of the paged group lists: at rest, pulled far enough, loading,
// failed, or nothing once the last page is in.
Item {
    id: footer

    // "rest", "loading", "failed" or "none"
    property string mode: "rest"
    property Flickable list: null

    objectName: "loadMoreFooter"
    height: mode === "none" ? 0 : 60

    Text {
        objectName: "loadMoreText"
        anchors.centerIn: parent
        visible: footer.mode !== "none"
        text: footer.mode === "loading" ? L.lg("Loading...")
              : footer.mode === "failed" ? L.lg("Load failed")
              : footer.mode === "none" ? ""
              : (footer.list && footer.list.atYEnd && footer.list.dragging ? L.lg("Release to load more")
                                                                            : L.lg("Pull up to load more"))
        textFormat: Text.PlainText
        font.pixelSize: Units.u(26)
        color: Theme.secondaryText
    }
}
