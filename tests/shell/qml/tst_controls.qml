import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell

Item {
    id: root
    width: 600
    height: 400

    TestCase {
        id: test
        name: "Controls"
        when: windowShown

        Component { id: smallButton; SmallButton { property int taps: 0; text: "OK"; onTap: taps++ } }
        Component {
            id: pressable
            VymButtonWidget {
                property int taps: 0
                width: 100
                height: 40
                onTap: taps++
                Rectangle { width: 100; height: 40; color: "gray" }
            }
        }
        Component {
            id: checkBox
            VymCheckBox {
                id: box
                property int taps: 0
                property int innerTaps: 0
                width: 300
                onTap: taps++
                Rectangle {
                    width: 100
                    height: 40
                    MouseArea { anchors.fill: parent; onClicked: box.innerTaps++ }
                }
            }
        }
        Component { id: badgeValue; BadgeValue {} }
        Component { id: badge; VymBadge { Rectangle { width: 40; height: 40 } } }
        Component { id: avatar; VymAvatar { size: 40 } }
        // The letter as a fitted Text draws it, for comparison.
        Component {
            id: fittedLetter
            Text {
                font.bold: true
                font.pixelSize: Math.max(1, height)
                fontSizeMode: Text.Fit
                minimumPixelSize: 1
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        Component { id: noData; NoData {} }
        Component { id: flash; ContainerFlash { duration: 50; Rectangle { width: 10; height: 10 } } }

        // Every warning fails a test, but for bundled pictures a test build may lack.
        function init() { failOnWarning(/^(?!.*Cannot open: file:)/) }

        function findByName(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_smallButtonSizes() {
            const b = createTemporaryObject(smallButton, root)
            compare(b.height, Units.u(56))
            compare(b.width, Units.u(100)) // a short text: exactly minWidth
            const padded = createTemporaryObject(smallButton, root, { padding: 4 })
            verify(padded.height < Units.u(56)) // with a padding the height follows the text
            const wide = createTemporaryObject(smallButton, root, { bigButton: true })
            compare(wide.width, root.width)
        }

        function test_smallButtonDisabled() {
            const b = createTemporaryObject(smallButton, root, { disable: true, bgColor: "red" })
            verify(Qt.colorEqual(b._fill, "#BDBDBD"))
            mouseClick(b, b.width / 2, b.height / 2)
            compare(b.taps, 0)
            const on = createTemporaryObject(smallButton, root)
            mouseClick(on, on.width / 2, on.height / 2)
            compare(on.taps, 1)
        }

        function test_buttonWidgetDimsAndTaps() {
            const w = createTemporaryObject(pressable, root)
            mousePress(w, 50, 20)
            verify(w.pressed)
            compare(w.children[1].opacity, 0.7)
            mouseRelease(w, 50, 20)
            compare(w.taps, 1)
            verify(!w.pressed)
            // A drag that starts on it clears the press without a tap.
            mousePress(w, 10, 20)
            mouseMove(w, 40, 20)
            verify(!w.pressed)
            mouseRelease(w, 40, 20)
            compare(w.taps, 1)
        }

        function test_buttonWidgetDisabled() {
            const w = createTemporaryObject(pressable, root, { enabled: false })
            mousePress(w, 50, 20)
            verify(!w.pressed)
            compare(w.children[1].opacity, 1)
            mouseRelease(w, 50, 20)
            compare(w.taps, 0)
        }

        function test_checkBoxTakesTheTaps() {
            const c = createTemporaryObject(checkBox, root)
            mouseClick(c, Units.u(36) + 20, c.height / 2) // on the inner button
            compare(c.taps, 1)
            compare(c.innerTaps, 0)
            mouseClick(c, 5, c.height / 2) // on the image
            compare(c.taps, 2)
        }

        function test_badgeTexts_data() {
            return [
                { tag: "99", count: 99, text: "99" },
                { tag: "100", count: 100, text: "99+" },
                { tag: "5", count: 5, text: "5" },
            ]
        }
        function test_badgeTexts(data) {
            const v = createTemporaryObject(badgeValue, root, { count: data.count })
            compare(findByName(v, "badgeLabel").text, data.text)
        }

        function test_badgeHiddenBelowOne() {
            const b = createTemporaryObject(badge, root, { count: 0 })
            verify(!b.badgeShown)
            b.count = -3
            verify(!b.badgeShown)
            b.count = 1
            verify(b.badgeShown)
        }

        function test_avatarLetterAndColours() {
            const a = createTemporaryObject(avatar, root, { record: { title: "\u{1F600}x", name: "Bob" } })
            compare(a.letter, "\u{1F600}") // the whole character, never half of it
            const b = createTemporaryObject(avatar, root, { record: { name: "abc" } })
            compare(b.letter, "a")
            verify(Qt.colorEqual(b.topColor, Qt.rgba(79 / 255, 189 / 255, 1, 1)))
            const anagram = createTemporaryObject(avatar, root, { record: { name: "cab" } })
            verify(Qt.colorEqual(anagram.topColor, b.topColor))
            const blank = createTemporaryObject(avatar, root, { record: { title: "", name: "Bob" } })
            compare(blank.letter, " ")
        }

        // The letter's size is worked out once per letter and box, and must be what a
        // fitted Text picks: wide, tall, CJK, emoji and very wide letters in small, odd
        // and large boxes.
        function test_avatarLetterSizedAsAFittedText_data() {
            const rows = []
            for (const name of ["Bob", "Will", "gus", "\u4E2D\u6587", "\u{1F600}x", "\uFDFD", "", "\u0E01\u0E34"])
                for (const size of [3, 22.5, 40, 75, 200])
                    rows.push({ tag: JSON.stringify(name) + " " + size, name: name, size: size })
            return rows
        }
        function test_avatarLetterSizedAsAFittedText(data) {
            const a = createTemporaryObject(avatar, root, { record: { name: data.name }, size: data.size })
            const letter = findByName(a, "avatarLetter")
            const fitted = createTemporaryObject(fittedLetter, root, {
                text: letter.text, width: letter.width, height: letter.height
            })
            compare(letter.contentWidth, fitted.contentWidth)
            compare(letter.contentHeight, fitted.contentHeight)
            compare(letter.font.pixelSize, fitted.fontInfo.pixelSize)
        }

        function test_avatarRefusesLocalPictures_data() {
            return [
                { tag: "file url", avatar: "file:///etc/hostname" },
                { tag: "absolute path", avatar: "/etc/hostname" },
                { tag: "climbing asset", avatar: "assets/../../etc/hostname" },
                { tag: "missing asset", avatar: "assets/images/none_such.png" },
            ]
        }
        function test_avatarRefusesLocalPictures(data) {
            const a = createTemporaryObject(avatar, root, { record: { name: "Bob", avatar: data.avatar } })
            tryCompare(a.children[1], "status", AvatarImage.Error)
            verify(!a.pictureShown)
            compare(a.letter, "B") // the letter avatar stays
        }

        // The picture is drawn over the letter avatar once it is there, and nothing of it
        // is left once the source is cleared (the item then draws nothing at all).
        function test_avatarPictureDrawnThenDropped() {
            const a = createTemporaryObject(avatar, root, { record: { name: "Bob" } })
            const letterOnly = grabImage(a)
            a.record = { name: "Bob", avatar: "assets/images/no_message_2.png" }
            tryVerify(function () { return a.children[1].status !== AvatarImage.Loading })
            if (a.children[1].status !== AvatarImage.Ready)
                skip("this build has no bundled pictures")
            verify(a.pictureShown)
            tryVerify(function () { return !grabImage(a).equals(letterOnly) })
            a.record = { name: "Bob", avatar: "" }
            compare(a.children[1].status, AvatarImage.Null)
            tryVerify(function () { return grabImage(a).equals(letterOnly) })
        }

        function test_avatarWithoutPicture() {
            const a = createTemporaryObject(avatar, root, { record: { name: "Bob", avatar: "" } })
            compare(a.children[1].status, AvatarImage.Null)
        }

        function test_noData() {
            const busy = createTemporaryObject(noData, root, { loading: true })
            verify(findByName(busy, "loadingDots").visible)
            verify(!findByName(busy, "emptyState").visible)
            const empty = createTemporaryObject(noData, root, { loading: false })
            verify(!findByName(empty, "loadingDots").visible)
            verify(findByName(empty, "emptyState").visible)
        }

        function test_flashOnlyWhileFlashing() {
            const f = createTemporaryObject(flash, root, { flash: false })
            wait(30)
            compare(f.children[0].opacity, 1)
            f.flash = true
            tryVerify(function () { return f.children[0].opacity < 1 })
            f.flash = false
            compare(f.children[0].opacity, 1)
        }
    }
}
