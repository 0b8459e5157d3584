import QtQuick
import Kavrel.Core

// One navigator entry on screen: its view and, for dialogs, sheets and popups, the
// barrier under it. progress runs from 0 (away) to 1 (in place).
Item {
    id: slot

    property NavEntry navEntry
    property bool animated: false
    property Item view: null
    property real progress: 0

    readonly property int kind: navEntry ? navEntry.kind : NavEntry.Page
    readonly property bool isPage: kind === NavEntry.Page
    readonly property bool isSheet: kind === NavEntry.Sheet
    readonly property bool fullScreenPopup: kind === NavEntry.Popup && navEntry.properties.fullScreen === true
    readonly property bool popupFromBottom: navEntry.properties.fromBottom !== false
    readonly property bool slidesUp: isPage && (navEntry.transition === PageTransition.FromBottom
                                                || navEntry.transition === PageTransition.FullScreenDialog)
    readonly property int duration: {
        if (kind === NavEntry.Dialog)
            return 150
        if (kind === NavEntry.Sheet || kind === NavEntry.Popup)
            return 250
        switch (navEntry.transition) {
        case PageTransition.None: return 0
        case PageTransition.FromBottom: return 250
        default: return 300
        }
    }

    visible: !navEntry.covered
    enabled: !navEntry.leaving

    Rectangle {
        id: barrier
        anchors.fill: parent
        visible: !slot.isPage
        color: "#8A000000"
        opacity: slot.progress

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onClicked: if (slot.navEntry.barrierDismissible) slot.navEntry.close(undefined)
            onWheel: wheel => wheel.accepted = true
        }
    }

    Item {
        id: frame

        width: slot.isPage || slot.isSheet ? slot.width
                                           : Math.min(slot.view ? slot.view.implicitWidth : 0, slot.width)
        height: slot.isPage ? slot.height
                            : Math.min(slot.view ? slot.view.implicitHeight : 0, slot.height)
        x: slot.isPage && !slot.slidesUp ? (1 - slot.progress) * slot.width
                                         : (slot.isPage || slot.isSheet ? 0 : (slot.width - width) / 2)
        y: {
            if (slot.isPage)
                return slot.slidesUp ? (1 - slot.progress) * slot.height : 0
            if (slot.isSheet)
                return slot.height - height * slot.progress
            const centre = (slot.height - height) / 2
            if (slot.fullScreenPopup)
                return centre + (slot.popupFromBottom ? 1 : -1) * (1 - slot.progress) * slot.height
            return centre
        }
        opacity: slot.isPage || slot.isSheet || slot.fullScreenPopup ? 1 : slot.progress
        scale: slot.kind === NavEntry.Dialog ? 0.95 + 0.05 * slot.progress : 1

        // Pages are opaque; clicks on any view never reach the barrier.
        Rectangle {
            anchors.fill: parent
            visible: slot.isPage
            color: Theme.background
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    // Escape answers the entry on top the way its cancel or close button does: a
    // confirmation or a sheet cancels, a popup closes. A dialog with only one button
    // stays until that button is used; pages are left to their own back buttons.
    readonly property string escapeAction: {
        if (isPage || !navEntry.isTop || navEntry.leaving)
            return ""
        if (kind === NavEntry.Dialog)
            return view && view.showCancel === true ? "cancel" : ""
        if (kind === NavEntry.Sheet)
            return "cancel"
        return "close"
    }
    Shortcut {
        // The linter of Qt 6.4 does not know the key-sequence enum.
        sequences: [StandardKey.Cancel] // qmllint disable unqualified
        enabled: slot.escapeAction !== "" && !UI.loading
        onActivated: {
            if (slot.escapeAction === "cancel")
                slot.navEntry.trigger("cancel", undefined)
            else
                slot.navEntry.close(undefined)
        }
    }

    NumberAnimation {
        id: enter
        target: slot
        property: "progress"
        to: 1
        duration: slot.duration
        easing.type: Easing.OutCubic
        onFinished: slot.navEntry.markEntered()
    }
    NumberAnimation {
        id: leave
        target: slot
        property: "progress"
        to: 0
        duration: slot.duration
        easing.type: Easing.InCubic
        onFinished: slot.navEntry.release()
    }

    Connections {
        target: slot.navEntry
        function onLeavingChanged() {
            if (!slot.navEntry.leaving || !slot.navEntry.animateLeave)
                return
            enter.stop()
            if (slot.duration === 0 || !slot.animated)
                slot.navEntry.release()
            else
                leave.start()
        }
    }

    Component.onCompleted: {
        const props = Object.assign({}, navEntry.properties)
        props.navEntry = navEntry
        view = ViewFactory.create(navEntry.source, frame, props)
        if (view)
            view.anchors.fill = frame
        if (!animated || duration === 0) {
            progress = 1
            navEntry.markEntered()
        } else {
            enter.start()
        }
    }
}
