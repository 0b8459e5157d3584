import QtQuick
import QtQuick.Controls.Basic
import Kavrel.Core

// The root view. Bottom to top: the root navigator, the menu layer, the banner
// layer, the loading mask and the toast. The window stays hidden until the window
// controller has applied the size the first page asked for.
ApplicationWindow {
    id: window

    width: 500
    height: 500
    visible: false
    title: L.lg("Kavrel")
    // A view that leaves its largest area to the window's clear names the clear's colour
    // while it is shown at rest (see ChatPage): under a software rasteriser a full fill
    // costs about as much as the rest of a frame, the clear almost nothing.
    property Item colourOwner: null
    color: colourOwner && colourOwner.ownsWindowColour ? colourOwner.windowColour : Theme.background
    flags: Qt.Window | Qt.FramelessWindowHint
    palette.highlight: Theme.selection
    palette.highlightedText: "white"

    NavigatorView {
        id: rootView
        anchors.fill: parent
        navigator: AppRouter.rootNavigator
    }

    Item {
        id: menuLayer
        anchors.fill: parent
        z: 10
    }

    Item {
        id: bannerLayer
        anchors.fill: parent
        z: 20
    }

    Loader {
        anchors.fill: parent
        z: 30
        active: UI.loading
        sourceComponent: Component {
            LoadingMask {
                text: UI.loadingText
            }
        }
    }

    Loader {
        anchors.fill: parent
        z: 40
        active: UI.toastText !== ""
        sourceComponent: Component {
            Toast {
                text: UI.toastText
            }
        }
    }

    // The frameless window's edges resize it while it may be resized.
    Loader {
        anchors.fill: parent
        z: 50
        active: AppWindowListener.resizable && !AppWindowListener.maximized
        sourceComponent: Component {
            Item {
                readonly property real edge: 5
                component Grip: MouseArea {
                    property int edges
                    onPressed: AppWindowListener.startResize(edges)
                }
                Grip { edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
                       x: 0; y: parent.edge; width: parent.edge; height: parent.height - 2 * parent.edge }
                Grip { edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
                       x: parent.width - parent.edge; y: parent.edge; width: parent.edge; height: parent.height - 2 * parent.edge }
                Grip { edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor
                       x: parent.edge; y: 0; width: parent.width - 2 * parent.edge; height: parent.edge }
                Grip { edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor
                       x: parent.edge; y: parent.height - parent.edge; width: parent.width - 2 * parent.edge; height: parent.edge }
                Grip { edges: Qt.LeftEdge | Qt.TopEdge; cursorShape: Qt.SizeFDiagCursor
                       x: 0; y: 0; width: parent.edge; height: parent.edge }
                Grip { edges: Qt.RightEdge | Qt.BottomEdge; cursorShape: Qt.SizeFDiagCursor
                       x: parent.width - parent.edge; y: parent.height - parent.edge; width: parent.edge; height: parent.edge }
                Grip { edges: Qt.RightEdge | Qt.TopEdge; cursorShape: Qt.SizeBDiagCursor
                       x: parent.width - parent.edge; y: 0; width: parent.edge; height: parent.edge }
                Grip { edges: Qt.LeftEdge | Qt.BottomEdge; cursorShape: Qt.SizeBDiagCursor
                       x: 0; y: parent.height - parent.edge; width: parent.edge; height: parent.edge }
            }
        }
    }

    Component.onCompleted: UI.setLayers(menuLayer, bannerLayer)
}
