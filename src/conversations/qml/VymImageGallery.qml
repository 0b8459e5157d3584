pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Conversations

// Images swiped sideways, each zoomable (wheel, pinch or a double click) and movable.
// An address loads through the file cache. A click closes the gallery.
Rectangle {
    id: gallery

    property var files: []
    property int index: 0
    property string pageName
    property var navEntry: null
    // Over the whole window, not in the desktop's popup box.
    readonly property bool coversWindow: true

    objectName: "imageGallery"
    color: "black"
    focus: true

    function close() {
        if (navEntry)
            navEntry.close(undefined)
    }
    Keys.onLeftPressed: pages.decrementCurrentIndex()
    Keys.onRightPressed: pages.incrementCurrentIndex()

    ListView {
        id: pages
        objectName: "galleryPages"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 200
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: gallery.files
        currentIndex: Math.max(0, Math.min(gallery.index, gallery.files.length - 1))
        Component.onCompleted: positionViewAtIndex(currentIndex, ListView.Beginning)
        interactive: currentItem ? currentItem.zoom <= 1.001 : true

        delegate: Flickable {
            id: page
            required property var modelData
            required property int index
            readonly property string file: String(modelData)
            property real zoom: 1
            property url source: MessageMedia.viewerUrl(file)
            property bool fetching: false

            objectName: "galleryPage"
            width: pages.width
            height: pages.height
            contentWidth: Math.max(width, picture.width * zoom)
            contentHeight: Math.max(height, picture.height * zoom)
            clip: true
            interactive: zoom > 1.001
            boundsBehavior: Flickable.StopAtBounds

            Component.onCompleted: {
                if (String(source) === "" && MessageMedia.isWebAddress(file)) {
                    fetching = true
                    HttpFileCache.prefetch(file.trim())
                }
            }
            Connections {
                target: page.fetching ? HttpFileCache : null
                function onCached(address, localUrl) {
                    if (address !== page.file.trim())
                        return
                    page.fetching = false
                    page.source = localUrl
                }
            }

            function zoomBy(factor, x, y) {
                const next = Math.max(1, Math.min(5, zoom * factor))
                const px = (contentX + x) / zoom, py = (contentY + y) / zoom
                zoom = next
                contentX = Math.max(0, Math.min(contentWidth - width, px * zoom - x))
                contentY = Math.max(0, Math.min(contentHeight - height, py * zoom - y))
            }

            Image {
                id: picture
                objectName: "galleryPicture"
                asynchronous: true
                source: page.source
                fillMode: Image.PreserveAspectFit
                width: page.width
                height: page.height
                sourceSize.width: 2048
                sourceSize.height: 2048
                scale: page.zoom
                transformOrigin: Item.TopLeft
                x: Math.max(0, (page.contentWidth - width * page.zoom) / 2)
                y: Math.max(0, (page.contentHeight - height * page.zoom) / 2)
            }
            LoadingDots {
                anchors.centerIn: parent
                visible: picture.status === Image.Loading || page.fetching
            }

            PinchArea {
                anchors.fill: parent
                property real startZoom: 1
                onPinchStarted: startZoom = page.zoom
                onPinchUpdated: function (pinch) { page.zoom = Math.max(1, Math.min(5, startZoom * pinch.scale)) }
                MouseArea {
                    anchors.fill: parent
                    onWheel: function (wheel) { page.zoomBy(wheel.angleDelta.y > 0 ? 1.25 : 0.8, wheel.x - page.contentX, wheel.y - page.contentY) }
                    onClicked: clickTimer.restart()
                    onDoubleClicked: function (mouse) {
                        clickTimer.stop()
                        if (page.zoom > 1.001)
                            page.zoom = 1
                        else
                            page.zoomBy(2.5, mouse.x - page.contentX, mouse.y - page.contentY)
                    }
                    onPressAndHold: {}
                }
            }
            Timer {
                id: clickTimer
                interval: 250
                onTriggered: gallery.close()
            }
        }
    }

    Text {
        objectName: "galleryCount"
        visible: gallery.files.length > 1
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Units.u(40)
        text: (pages.currentIndex + 1) + " / " + gallery.files.length
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Units.u(28)
    }
}
