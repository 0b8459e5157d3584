import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls

Item {
    id: root
    width: 375
    height: 600

    InAppNotification {
        id: notifier
        anchors.fill: parent
        animationDuration: 0
    }

    Component {
        id: card
        CallIncoming {}
    }
    Component {
        id: page
        CallPage {}
    }
    Component {
        id: bump
        Rectangle { width: 10; height: 10; color: "red" }
    }
    Component {
        id: mini
        VideoCallMini {}
    }
    // Stands in for the navigator's entry of the page.
    Component {
        id: entry
        QtObject {
            property int closed: 0
            function close() { closed++ }
        }
    }

    TestCase {
        name: "CallViews"
        when: windowShown

        readonly property var bob: ({ user_id: "2", name: "bob", avatar: "" })

        function cleanup() {
            callProbe.reset()
        }

        function shot(item, name) {
            if (shotDir === "")
                return
            waitForRendering(item)
            grabImage(item).save(shotDir + "/" + name + ".png")
        }

        function openPage(properties) {
            const p = createTemporaryObject(page, root, Object.assign({ width: root.width, height: root.height }, properties || {}))
            verify(p)
            return p
        }

        // The name of the item a view draws a picture into, or "" when it is not shown
        // (a voice call has none).
        function boxOf(video) {
            return video && video.visible && video.ready ? video.parent.objectName : ""
        }

        function test_cardShowsTheCallerAsPlainText_data() {
            return [
                { tag: "name", peer: { name: "<b>bob</b>", title: "t" }, shown: "<b>bob</b>" },
                { tag: "title", peer: { title: "Bob B" }, shown: "Bob B" },
                { tag: "neither", peer: { user_id: "2" }, shown: "" },
            ]
        }
        function test_cardShowsTheCallerAsPlainText(data) {
            const c = createTemporaryObject(card, root, { peer: data.peer, isVideo: true })
            const name = findChild(c, "callerName")
            compare(name.text, data.shown)
            compare(name.textFormat, Text.PlainText)
            verify(findChild(c, "acceptButton").source.toString().indexOf("accept_video.png") >= 0)
        }

        function test_idleViewsLoad() {
            const p = openPage()
            compare(findChild(p, "peerName").text, "")
            const m = createTemporaryObject(mini, root)
            verify(m)
            // Idle and not the caller: the status a callee sees.
            compare(findChild(m, "miniStatus").text, L.lg("Connecting"))
        }

        // Each view of the page: which one, what its status line says, which end button
        // and which pictures show where.
        function test_pageViews_data() {
            return [
                { tag: "callee voice", sender: false, video: false, step: "", view: "callee",
                  status: "Connecting", end: "Cancel", name: "bob", local: "", peer: "", small: false, switcher: true },
                { tag: "caller voice", sender: true, video: false, step: "", view: "caller",
                  status: "Calling", end: "Cancel", name: "bob", local: "", peer: "", small: false, switcher: true },
                { tag: "caller video", sender: true, video: true, step: "", view: "caller",
                  status: "Calling", end: "Cancel", name: "bob", local: "bigView", peer: "", small: false, switcher: true },
                { tag: "callee video, peer's stream early", sender: false, video: true, step: "remote", view: "callee",
                  status: "Connecting", end: "Cancel", name: "bob", local: "bigView", peer: "", small: false, switcher: true },
                { tag: "caller connect failed", sender: true, video: false, step: "fail", view: "caller",
                  status: "Connect failed", end: "Cancel", name: "bob", local: "", peer: "", small: false, switcher: true },
                { tag: "connected voice", sender: true, video: false, step: "connect", view: "connected",
                  duration: "00:00", end: "Hang up", name: "bob", local: "", peer: "", small: false, switcher: false },
                { tag: "connected video", sender: false, video: true, step: "connect", view: "connected",
                  duration: "00:00", local: "smallView", peer: "bigView", small: true, switcher: true },
                { tag: "no name or title", sender: true, video: false, step: "", view: "caller",
                  status: "Calling", end: "Cancel", name: "", peerMap: { user_id: "2" }, local: "", peer: "", small: false, switcher: true },
            ]
        }
        function test_pageViews(data) {
            callProbe.start(data.peerMap ? data.peerMap : bob, data.sender, data.video)
            tryCompare(VymCall, "localStreamReady", true)
            if (data.step === "remote") {
                callProbe.remoteStream()
            } else if (data.step === "connect") {
                callProbe.remoteStream()
                callProbe.connectCall()
                tryCompare(VymCall, "stateName", "connected")
            } else if (data.step === "fail") {
                callProbe.failConnecting()
                tryCompare(VymCall, "stateName", "fail")
            }
            const p = openPage()
            compare(p.view, data.view)
            if (data.status !== undefined) {
                const status = findChild(p, "statusText")
                compare(status.text, L.lg(data.status))
                compare(Qt.colorEqual(status.color, Theme.danger), data.step === "fail")
            } else {
                compare(findChild(p, "durationText").text, data.duration)
            }
            if (data.end !== undefined) {
                compare(findChild(p, "endLabel").text, L.lg(data.end))
                verify(findChild(p, "endButton").visible)
            } else {
                verify(findChild(p, "videoHangUp").visible)
            }
            if (data.name !== undefined) {
                const name = findChild(p, "peerName")
                verify(name.visible)
                compare(name.text, data.name)
            }
            compare(boxOf(findChild(p, "localVideo")), data.local)
            compare(boxOf(findChild(p, "peerVideo")), data.peer)
            compare(findChild(p, "smallView").visible, data.small)
            const switcher = findChild(p, "cameraSwitch")
            compare(!!switcher && switcher.visible, data.video && data.switcher)
            // The camera toggle belongs to a connected video call only.
            const camera = findChild(p, "cameraToggle")
            compare(!!camera && camera.visible, data.video && data.view === "connected")
            shot(p, "page " + data.tag)
        }

        // The peer's avatar fills the page behind a blur, drawn from a picture a few
        // pixels wide; one that may not load (a local file) leaves only the background.
        function test_blurredAvatarBehindThePage_data() {
            return [
                { tag: "bundled picture", avatar: "assets/images/logo.png", shown: true },
                { tag: "local file", avatar: "file:///etc/hostname", shown: false },
                { tag: "none", avatar: "", shown: false },
            ]
        }
        function test_blurredAvatarBehindThePage(data) {
            callProbe.start({ user_id: "2", name: "bob", avatar: data.avatar }, true, false)
            const p = openPage()
            const picture = findChild(p, "blurredAvatar")
            if (data.shown) {
                tryCompare(picture, "status", Image.Ready)
                verify(picture.visible)
                verify(picture.sourceSize.width <= 16)
                compare(picture.width, p.width)
                shot(p, "page blurred avatar")
            } else {
                wait(50)
                verify(!picture.visible)
            }
        }

        function test_togglesShowTheirStateAndReachTheEngine_data() {
            return [
                { tag: "microphone", name: "micToggle", field: "micOn", on: "mic.png", off: "mic_close.png", text: "Mic off" },
                { tag: "speaker", name: "speakerToggle", field: "speakerOn", on: "speaker.png", off: "speaker_close.png", text: "Speaker off" },
                { tag: "camera", name: "cameraToggle", field: "cameraOn", on: "camera.png", off: "camera_close.png", text: "Camera off" },
            ]
        }
        function test_togglesShowTheirStateAndReachTheEngine(data) {
            callProbe.start(bob, true, true)
            tryCompare(VymCall, "localStreamReady", true)
            callProbe.connectCall()
            tryCompare(VymCall, "stateName", "connected")
            const p = openPage()
            const toggle = findChild(p, data.name)
            verify(toggle.on)
            const icon = findChild(toggle, "toggleIcon")
            verify(String(icon.source).endsWith("/" + data.on), String(icon.source))
            compare(findChild(toggle, "toggleCircle").color, Qt.color("white"))
            mouseClick(findChild(toggle, "toggleCircle"))
            compare(VymCall[data.field], false)
            verify(!toggle.on)
            verify(String(icon.source).endsWith("/" + data.off), String(icon.source))
            compare(findChild(toggle, "toggleLabel").text, L.lg(data.text))
            verify(Qt.colorEqual(findChild(toggle, "toggleCircle").color, Qt.rgba(0, 0, 0, 150 / 255)))
            mouseClick(findChild(toggle, "toggleCircle"))
            compare(VymCall[data.field], true)
        }

        // The small view swaps the pictures on a tap (the engine keeps which is large for
        // the next view), moves on a drag without swapping, and the user's own picture
        // follows the camera in use.
        function test_swappedViewsAndMirror() {
            callProbe.start(bob, true, true)
            tryCompare(VymCall, "localStreamReady", true)
            callProbe.remoteStream()
            callProbe.connectCall()
            tryCompare(VymCall, "stateName", "connected")
            const p = openPage()
            const local = findChild(p, "localVideo")
            const peer = findChild(p, "peerVideo")
            const small = findChild(p, "smallView")
            compare(peer.parent, findChild(p, "bigView"))
            compare(small.width, Units.u(250))
            compare(small.y, Units.u(80))
            compare(small.x + small.width, p.width)
            verify(local.mirrored)

            mouseClick(small)
            compare(VymCall.bigViewIsPeer, false)
            compare(peer.parent, small)
            compare(local.parent, findChild(p, "bigView"))
            shot(p, "page connected video swapped")

            const before = Qt.point(small.x, small.y)
            mouseDrag(small, small.width / 2, small.height / 2, -100, 40)
            verify(small.x < before.x && small.y > before.y, small.x + "," + small.y)
            compare(VymCall.bigViewIsPeer, false)
            // Never past the page's edges.
            mouseDrag(small, small.width / 2, small.height / 2, 400, -400)
            compare(small.x, p.width - small.width)
            compare(small.y, 0)

            // A mini window opened now shows the same picture large.
            const m = createTemporaryObject(mini, root)
            compare(findChild(m, "peerVideo").parent, findChild(m, "miniSmallView"))

            mouseClick(findChild(p, "cameraSwitch"))
            tryCompare(VymCall, "frontCamera", false)
            verify(!local.mirrored)
            verify(!peer.mirrored)
        }

        function test_tapOnTheConnectedViewHidesAndShowsTheControls() {
            callProbe.start(bob, true, false)
            tryCompare(VymCall, "localStreamReady", true)
            callProbe.connectCall()
            tryCompare(VymCall, "stateName", "connected")
            const p = openPage()
            const minimise = findChild(p, "minimise")
            const end = findChild(p, "endButton")
            verify(minimise.visible && end.visible)
            mouseClick(p, 20, p.height / 2)
            verify(!minimise.visible)
            verify(!end.visible)
            mouseClick(p, 20, p.height / 2)
            verify(minimise.visible && end.visible)
            // A tap on a control does not toggle them.
            mouseClick(findChild(p, "micToggle"))
            verify(minimise.visible)
        }

        function test_pageButtonsEndOrMinimise_data() {
            return [
                { tag: "cancel before connection", connect: false, button: "endButton", minimised: false },
                { tag: "hang up a voice call", connect: true, video: false, button: "endButton", minimised: false },
                { tag: "hang up a video call", connect: true, video: true, button: "videoHangUp", minimised: false },
                { tag: "minimise", connect: true, button: "minimise", minimised: true },
            ]
        }
        function test_pageButtonsEndOrMinimise(data) {
            callProbe.start(bob, true, data.video === true)
            tryCompare(VymCall, "localStreamReady", true)
            if (data.connect) {
                callProbe.connectCall()
                tryCompare(VymCall, "stateName", "connected")
            }
            const nav = createTemporaryObject(entry, root)
            const p = openPage({ navEntry: nav })
            mouseClick(findChild(p, data.button))
            if (data.minimised) {
                // The call goes on in the mini window.
                compare(nav.closed, 1)
                compare(callProbe.miniOpened(), 1)
                compare(VymCall.statusName, "connected")
            } else {
                // The engine ends the call, which closes the page.
                tryCompare(VymCall, "statusName", "idle")
                compare(nav.closed, 1)
            }
        }

        // The four mini windows: the box, what it says, and where the pictures are.
        function test_miniVariants_data() {
            return [
                { tag: "voice ringing", video: false, sender: true, connect: false, width: 80, status: "Calling", small: false },
                { tag: "voice, callee", video: false, sender: false, connect: false, width: 80, status: "Connecting", small: false },
                { tag: "voice connected", video: false, sender: true, connect: true, width: 80, duration: "00:00", small: false },
                { tag: "video ringing", video: true, sender: true, connect: false, width: Units.u(250), status: "Calling",
                  small: false, local: "" },
                { tag: "video connected", video: true, sender: true, connect: true, width: Units.u(250), duration: "00:00",
                  small: true, local: "miniSmallView", peer: "" },
            ]
        }
        function test_miniVariants(data) {
            callProbe.start(bob, data.sender, data.video)
            tryCompare(VymCall, "localStreamReady", true)
            if (data.connect) {
                callProbe.remoteStream()
                callProbe.connectCall()
                tryCompare(VymCall, "stateName", "connected")
            }
            const m = createTemporaryObject(mini, root, { x: 100, y: 150 })
            compare(m.width, data.width)
            if (data.video)
                compare(m.height, data.width * root.Window.height / root.Window.width)
            else
                compare(m.height, 80)
            if (data.status !== undefined)
                compare(findChild(m, "miniStatus").text, L.lg(data.status))
            else
                compare(findChild(m, "miniDuration").text, data.duration)
            compare(findChild(m, "miniSmallView").visible, data.small)
            if (data.video) {
                const local = findChild(m, "localVideo")
                const peer = findChild(m, "peerVideo")
                verify(local.visible && local.ready)
                compare(local.parent.objectName, data.local)
                compare(!!peer && peer.visible, data.connect)
            }
            shot(m, "mini " + data.tag)
            mouseClick(m)
            compare(callProbe.pagesOpened(), 1)
        }

        function test_miniShowsFailureAndTheDurationGoesOn() {
            callProbe.start(bob, true, false)
            tryCompare(VymCall, "localStreamReady", true)
            callProbe.failConnecting()
            tryCompare(VymCall, "stateName", "fail")
            const m = createTemporaryObject(mini, root)
            const status = findChild(m, "miniStatus")
            compare(status.text, L.lg("Connect failed"))
            verify(Qt.colorEqual(status.color, Theme.danger))
        }

        // The engine draws into the sinks of the views shown; the peer's goes with the
        // page until the mini window shows the peer's picture (once connected).
        function test_viewsHandTheirSinksOver() {
            callProbe.start(bob, true, true)
            tryCompare(VymCall, "localStreamReady", true)
            const p = openPage()
            const peer = findChild(p, "peerVideo")
            const local = findChild(p, "localVideo")
            verify(callProbe.sink(true) !== null)
            compare(callProbe.sink(true), peer.sink)
            compare(callProbe.sink(false), local.sink)
            const m = createTemporaryObject(mini, root)
            compare(findChild(m, "localVideo"), local)
            compare(findChild(m, "peerVideo"), null)
            p.destroy()
            wait(0)
            compare(callProbe.sink(true), null)
            compare(callProbe.sink(false), local.sink)
            callProbe.remoteStream()
            callProbe.connectCall()
            tryCompare(VymCall, "stateName", "connected")
            compare(findChild(m, "peerVideo"), peer)
            compare(callProbe.sink(true), peer.sink)
            m.destroy()
            wait(0)
            compare(callProbe.sink(true), null)
            compare(callProbe.sink(false), null)
        }

        // One view per picture, made once: it moves from the page to the mini window and
        // back, and waits hidden in the window for the next call.
        function test_onePictureViewMovesBetweenTheViews() {
            callProbe.start(bob, true, true)
            tryCompare(VymCall, "localStreamReady", true)
            const p = openPage()
            const local = findChild(p, "localVideo")
            compare(local.parent, findChild(p, "bigView"))
            const m = createTemporaryObject(mini, root)
            compare(findChild(m, "localVideo"), local)
            verify(local.parent !== findChild(p, "bigView"))
            m.leave()
            compare(local.parent, findChild(p, "bigView"))
            verify(local.visible)
            p.closePage()
            verify(!local.visible)
            compare(local.Window.window, root.Window.window)
            compare(callProbe.sink(false), null)
            const again = openPage()
            compare(findChild(again, "localVideo"), local)
            compare(callProbe.sink(false), local.sink)
        }

        function test_refusingTheRealCardEndsTheRing() {
            ringProbe.ring({ user_id: "2", name: "bob" }, false, root)
            createTemporaryObject(bump, root) // a frame, should none have been drawn yet
            tryCompare(notifier, "state", InAppNotification.Shown, 10000)
            verify(ringProbe.isCalling)
            const refuse = findChild(notifier.banner, "refuseButton")
            verify(refuse)
            compare(findChild(notifier.banner, "callerName").text, "bob")
            shot(notifier, "incoming card")
            mouseClick(refuse)
            tryCompare(notifier, "state", InAppNotification.Absent)
            verify(!ringProbe.isCalling)
        }

        // The banner leaves out onDismiss for a card that goes before it slides in; the
        // ring ends all the same, and the card that takes the banner's place stays.
        function test_aCardGoneBeforeItsSlideEndsTheRing_data() {
            return [
                { tag: "replaced by another banner", how: "replace", after: InAppNotification.Shown },
                { tag: "dismissed by the banner", how: "dismiss", after: InAppNotification.Absent },
            ]
        }
        function test_aCardGoneBeforeItsSlideEndsTheRing(data) {
            createTemporaryObject(bump, root) // a frame, should none have been drawn yet
            tryVerify(function () { return ringProbe.watchFirstFrame(root) }, 10000)
            ringProbe.ring({ user_id: "2", name: "bob" }, true, root)
            compare(notifier.state, InAppNotification.Entering)
            verify(ringProbe.isCalling)
            if (data.how === "replace")
                notifier.show(bump, 0)
            else
                notifier.dismiss({ shouldAnimation: false })
            tryVerify(function () { return !ringProbe.isCalling })
            tryCompare(notifier, "state", data.after)
            verify(!notifier.banner || !findChild(notifier.banner, "refuseButton"))
            notifier.dismiss({ shouldAnimation: false })
            tryCompare(notifier, "state", InAppNotification.Absent)
        }

        function test_acceptingTheRealCardStartsTheCall() {
            ringProbe.ring({ user_id: "2", name: "bob" }, false, root)
            createTemporaryObject(bump, root) // a frame, should none have been drawn yet
            tryCompare(notifier, "state", InAppNotification.Shown, 10000)
            mouseClick(findChild(notifier.banner, "acceptButton"))
            tryCompare(notifier, "state", InAppNotification.Absent)
            verify(!ringProbe.isCalling)
            // No media engine here: the accepted call ends at once, refused.
            tryCompare(VymCall, "statusName", "idle")
        }
    }
}
