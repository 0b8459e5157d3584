import QtQuick
import QtTest
import Kavrel.Shell

// HoverBg's highlight: lit from the press, off 100 ms after the release (driven here by
// a short release delay), off after a move of more than 10 px along either axis.
Item {
    id: root
    width: 300
    height: 300

    TestCase {
        id: test
        name: "HoverBg"
        when: windowShown
        width: 300
        height: 300

        Component {
            id: hoverComponent
            HoverBg {
                property int hovers: 0
                property int unHovers: 0
                property int taps: 0
                property int longPresses: 0
                width: 200
                height: 100
                color: "#FFFFFF"
                highlightColor: "#E2E2E2"
                releaseDelay: 20
                onHover: hovers++
                onUnHover: unHovers++
                onTap: taps++
                onLongPress: longPresses++
            }
        }

        // Every warning fails a test, but for bundled pictures a test build may lack.
        function init() { failOnWarning(/^(?!.*Cannot open: file:)/) }

        function make(props) {
            const bg = createTemporaryObject(hoverComponent, root, props || {})
            verify(bg)
            return bg
        }

        function test_clickLightsThenReleaseSwitchesOff() {
            const bg = make()
            mousePress(bg, 100, 50)
            verify(bg.isHover)
            compare(bg.hovers, 1)
            mouseRelease(bg, 100, 50)
            // The tap switches it off and calls onUnHover; the release timer does it again.
            compare(bg.taps, 1)
            verify(!bg.isHover)
            compare(bg.unHovers, 1)
            tryCompare(bg, "unHovers", 2)
            verify(!bg.isHover)
        }

        function test_moveThresholds_data() {
            return [
                { tag: "10 px right keeps it", dx: 10, dy: 0, off: false },
                { tag: "10 px down keeps it", dx: 0, dy: 10, off: false },
                { tag: "11 px right", dx: 11, dy: 0, off: true },
                { tag: "11 px up", dx: 0, dy: -11, off: true },
                { tag: "10 px on both axes keeps it", dx: 10, dy: -10, off: false },
            ]
        }
        function test_moveThresholds(data) {
            const bg = make()
            mousePress(bg, 100, 50)
            verify(bg.isHover)
            mouseMove(bg, 100 + data.dx, 50 + data.dy)
            compare(bg.isHover, !data.off)
            compare(bg.unHovers, data.off ? 1 : 0)
            mouseRelease(bg, 100 + data.dx, 50 + data.dy)
        }

        function test_longDragUnhoversEveryTenPixels() {
            const bg = make()
            mousePress(bg, 10, 50)
            mouseMove(bg, 21, 50)   // 11 from the press: off, the press point moves here
            compare(bg.unHovers, 1)
            mouseMove(bg, 31, 50)   // 10 from the new point: nothing
            compare(bg.unHovers, 1)
            mouseMove(bg, 33, 50)   // 12: again
            compare(bg.unHovers, 2)
            mouseRelease(bg, 33, 50)
        }

        function test_selectedFreezesTheHighlight() {
            const bg = make({ selected: true })
            mouseMove(bg, 50, 50)
            mouseMove(bg, 250, 250)
            compare(bg.hovers, 0)
            compare(bg.unHovers, 0)
            // A press still calls onHover; a completed tap onUnHover and the action.
            mousePress(bg, 100, 50)
            compare(bg.hovers, 1)
            mouseMove(bg, 130, 50)
            compare(bg.unHovers, 0)
            mouseRelease(bg, 130, 50)
            compare(bg.taps, 1)
            compare(bg.unHovers, 1)
            wait(60) // the release timer finds it selected and does nothing
            compare(bg.unHovers, 1)
        }

        // A press on a selected row lights it and nothing switches it off while selected
        // (a drag that a list takes over ends the press away from the row): once no longer
        // selected, it is not left lit with the pointer elsewhere.
        function test_deselectedAfterAPressAwayFromThePointer() {
            const bg = make({ selected: true })
            mousePress(bg, 100, 50)
            verify(bg.isHover)
            mouseMove(root, 290, 290)
            mouseRelease(root, 290, 290)
            mouseMove(root, 295, 295)
            wait(60) // the release timer finds it selected
            compare(bg.taps, 0)
            verify(bg.isHover)
            bg.selected = false
            verify(!bg.isHover)
            compare(bg.unHovers, 1)
        }

        function test_deselectedUnderThePointerKeepsItsHover() {
            const bg = make()
            mouseMove(bg, 50, 50)
            tryCompare(bg, "isHover", true)
            bg.selected = true
            bg.selected = false
            verify(bg.isHover)
            compare(bg.unHovers, 0)
        }

        function test_hoverEnterAndLeave() {
            const bg = make()
            mouseMove(bg, 50, 50)
            tryCompare(bg, "isHover", true)
            compare(bg.hovers, 1)
            mouseMove(root, 290, 290)
            tryCompare(bg, "isHover", false)
            compare(bg.unHovers, 1)
        }

        // A control that appears under a pointer that has not moved since (a list shown
        // where the sign-in button was clicked) is told of a hover at the pointer's last
        // place; it lights only once the pointer moves over it.
        function test_madeUnderAStillPointerWaitsForAMove() {
            mouseMove(root, 100, 50)
            const bg = make()
            wait(50) // a few frames: any hover Qt Quick tells of has arrived
            verify(!bg.isHover)
            compare(bg.hovers, 0)
            mouseMove(bg, 102, 50)
            tryCompare(bg, "isHover", true)
            compare(bg.hovers, 1)
        }

        function test_destroyedBeforeTheReleaseTimer() {
            const bg = make()
            mouseClick(bg, 100, 50)
            bg.destroy()
            wait(60) // the timer died with it: no warning, nothing runs
        }
    }
}
