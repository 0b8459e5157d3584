import QtQuick
import Kavrel.Core

// The frame of UI.widgetPopup (transparent, the view's own size) and of
// UI.fullScreenPopup (on the desktop a centred box of 750 by 1200 design units). A view
// that sets coversWindow (the image and video viewers) takes the whole window instead.
Item {
    id: frame

    property var navEntry: null
    property var content: null
    property var contentProperties: ({})
    property bool fullScreen: false
    property bool fromBottom: true
    property Item view: null
    readonly property bool coversWindow: fullScreen && view !== null && view.coversWindow === true

    // The slot keeps the frame within the window, so the window's size fills it.
    implicitWidth: coversWindow ? Window.width : fullScreen ? Units.u(750) : (view ? view.implicitWidth : 0)
    implicitHeight: coversWindow ? Window.height : fullScreen ? Units.u(1200) : (view ? view.implicitHeight : 0)

    Rectangle {
        anchors.fill: parent
        visible: frame.fullScreen
        radius: frame.coversWindow ? 0 : Units.u(10)
        color: Theme.background
    }

    Component.onCompleted: {
        const props = Object.assign({}, contentProperties)
        props.navEntry = navEntry
        view = ViewFactory.create(content, frame, props)
        if (view && fullScreen)
            view.anchors.fill = frame
    }
}
