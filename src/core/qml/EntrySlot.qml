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
    // In place and not leaving: no backdrop of this slot is drawn.
    readonly property bool atRest: !isPage || (progress >= 1 && !navEntry.leaving)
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

        // Pages are opaque; clicks on any view never reach the barrier. Once a page is in
        // place the pages under it are hidden and only the window's own colour (the same)
        // is beneath: the backdrop is drawn only while the page moves, as under a software
        // rasteriser every full-size layer costs about as much as the rest of the frame.
        Rectangle {
            objectName: "pageBackdrop"
            anchors.fill: parent
            visible: !slot.atRest
            color: Theme.background
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    // The keys of the entry on top, decided here for every dialog, sheet and popup:
    // Escape answers the way its cancel or close button does (a confirmation or a sheet
    // cancels, a popup closes; a dialog with only one button stays until that button is
    // used), Enter or Return runs a dialog's confirm button (a popup's when its view has
    // one, `confirm()`). Pages are left to their own back buttons.
    readonly property bool _keysLive: !isPage && navEntry.isTop && !navEntry.leaving && !UI.loading
    readonly property string escapeAction: {
        if (!_keysLive)
            return ""
        if (kind === NavEntry.Dialog)
            return view && view.showCancel === true ? "cancel" : ""
        if (kind === NavEntry.Sheet)
            return "cancel"
        return "close"
    }
    readonly property string enterAction: {
        if (!_keysLive)
            return ""
        if (kind === NavEntry.Dialog)
            return "confirm"
        if (kind === NavEntry.Popup && view && typeof view.confirm === "function")
            return "viewConfirm"
        return ""
    }
    function answerKey(action) {
        if (action === "cancel" || action === "confirm")
            slot.navEntry.trigger(action, undefined)
        else if (action === "close")
            slot.navEntry.close(undefined)
        else if (action === "viewConfirm")
            slot.view.confirm()
    }
    Shortcut {
        // The linter of Qt 6.4 does not know the key-sequence enum.
        sequences: [StandardKey.Cancel] // qmllint disable unqualified
        enabled: slot.escapeAction !== ""
        onActivated: slot.answerKey(slot.escapeAction)
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: slot.enterAction !== ""
        onActivated: slot.answerKey(slot.enterAction)
    }

    // A dialog, sheet or popup takes the keyboard from the page under it (whose field
    // would otherwise take the typing and Enter), unless its view took it already; the
    // item that had it gets it back when the entry goes.
    property Item _focusBefore: null
    function _hasFocusInside() {
        for (let p = Window.activeFocusItem; p; p = p.parent)
            if (p === slot)
                return true
        return false
    }
    function _takeFocus() {
        if (isPage || _hasFocusInside())
            return
        _focusBefore = Window.activeFocusItem
        slot.forceActiveFocus()
    }
    // Unless another item took the keyboard meanwhile: a leaving entry is disabled, which
    // hands the keyboard up to an item around it.
    function _giveFocusBack() {
        const before = _focusBefore
        _focusBefore = null
        const now = Window.activeFocusItem
        let fellBack = !now
        for (let p = slot; p && !fellBack; p = p.parent)
            fellBack = p === now
        if (before && before.visible && before.enabled && (fellBack || _hasFocusInside()))
            before.forceActiveFocus()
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
            if (slot.navEntry.leaving)
                slot._giveFocusBack()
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
        // After the view's own fields had their chance to take the focus.
        Qt.callLater(function () {
            if (slot && slot.navEntry && !slot.navEntry.leaving)
                slot._takeFocus()
        })
        if (!animated || duration === 0) {
            progress = 1
            navEntry.markEntered()
        } else {
            enter.start()
        }
    }
}
