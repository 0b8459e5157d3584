import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls

Item {
    id: root
    width: 800
    height: 900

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

    TestCase {
        name: "CallViews"
        when: windowShown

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
            const p = createTemporaryObject(page, root, { width: 375, height: 600 })
            verify(p)
            compare(findChild(p, "peerName").text, "")
            const m = createTemporaryObject(mini, root)
            verify(m)
            // Idle and not the caller: the status a callee sees.
            compare(findChild(m, "miniStatus").text, L.lg("Connecting"))
        }

        function test_refusingTheRealCardEndsTheRing() {
            ringProbe.ring({ user_id: "2", name: "bob" }, false, root)
            createTemporaryObject(bump, root) // a frame, should none have been drawn yet
            tryCompare(notifier, "state", InAppNotification.Shown, 10000)
            verify(ringProbe.isCalling)
            const refuse = findChild(notifier.banner, "refuseButton")
            verify(refuse)
            compare(findChild(notifier.banner, "callerName").text, "bob")
            mouseClick(refuse)
            tryCompare(notifier, "state", InAppNotification.Absent)
            verify(!ringProbe.isCalling)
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
