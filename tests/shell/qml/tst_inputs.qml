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
        name: "Inputs"
        when: windowShown

        Component {
            id: inputField
            InputField {
                property var changes: []
                property var submits: []
                width: 300
                hintText: "Hint"
                onChanged: function (text) { changes.push(text) }
                onSubmitted: function (text) { submits.push(text) }
            }
        }
        Component { id: searchBox; VymSearchBox { width: 400 } }
        Component { id: listCell; ListCell { property int taps: 0; width: 400; onTap: taps++ } }
        Component {
            id: slottedCell
            ListCell {
                id: cell
                property bool marked: true
                readonly property Item mark: Text { objectName: "cellMark"; text: "mark" }
                width: 400
                title: "Row"
                subtitle: Text { objectName: "cellSubtitle"; text: "sub" }
                trailing: cell.marked ? cell.mark : null
            }
        }
        Component {
            id: switchCell
            ListSwitchCell {
                property var flips: []
                width: 400
                title: "Switch"
                onChanged: function (value) { flips.push(value) }
            }
        }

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

        function test_clearButton() {
            const f = createTemporaryObject(inputField, root, { text: "abc" })
            const clear = findByName(f, "clearButton")
            verify(clear.visible) // a field made with text shows it at once
            mouseClick(clear, clear.width / 2, clear.height / 2)
            compare(f.currentText, "")
            compare(findByName(f, "inputEditor").text, "")
            verify(!clear.visible)
            compare(f.changes, [""])
        }

        function test_typingAndSubmit() {
            const f = createTemporaryObject(inputField, root)
            const editor = findByName(f, "inputEditor")
            editor.forceActiveFocus()
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            compare(f.changes, ["h", "hi"])
            verify(findByName(f, "clearButton").visible)
            keyClick(Qt.Key_Return)
            compare(f.submits, ["hi"])
        }

        function test_textIsReadOnce() {
            const f = createTemporaryObject(inputField, root, { text: "first" })
            f.text = "second"
            compare(findByName(f, "inputEditor").text, "first")
            compare(f.changes, [])
        }

        function test_hiddenText() {
            const f = createTemporaryObject(inputField, root, { text: "secret", obscureText: true, showClear: true })
            verify(!findByName(f, "clearButton").visible)
            const eye = findByName(f, "eyeButton")
            verify(eye.visible)
            verify(String(eye.source).endsWith("assets/images/hide.png"))
            const editor = findByName(f, "inputEditor")
            compare(editor.echoMode, TextInput.Password)
            mouseClick(eye, eye.width / 2, eye.height / 2)
            verify(f.passwordVisible)
            compare(editor.echoMode, TextInput.Normal)
            verify(String(eye.source).endsWith("assets/images/show.png"))
        }

        function test_multiLine() {
            const f = createTemporaryObject(inputField, root, { maxLines: -1, text: "one" })
            const editor = findByName(f, "inputEditor")
            compare(editor.text, "one")
            compare(f.changes, [])
            editor.forceActiveFocus()
            editor.cursorPosition = 3
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_X)
            compare(f.changes, ["one\n", "one\nx"])
        }

        function test_searchBoxCancel() {
            const withCancel = createTemporaryObject(searchBox, root, { keyword: "tom" })
            const cancel = findByName(withCancel, "cancelButton")
            verify(cancel.visible)
            compare(withCancel.field.currentText, "tom")
            // No page to close here: the tap does nothing.
            mouseClick(cancel, cancel.width / 2, cancel.height / 2)
            const without = createTemporaryObject(searchBox, root, { showCancel: false })
            verify(!findByName(without, "cancelButton").visible)
            compare(without._m.right, 0)
            compare(withCancel._m.right, 15)
        }

        function test_titleStaysPlainText_data() {
            return [
                { tag: "markup", title: "<b>bold</b> <img src=x>", keyword: "<b>", ranges: [0, 3] },
                { tag: "entity", title: "a &amp; b &", keyword: "&", ranges: [2, 1, 10, 1] },
                { tag: "regex", title: "f(x).y (x).", keyword: "(x).", ranges: [1, 4, 7, 4] },
                { tag: "no keyword", title: "abc", keyword: "", ranges: [] },
            ]
        }
        function test_titleStaysPlainText(data) {
            const c = createTemporaryObject(listCell, root, { title: data.title, keyword: data.keyword })
            const t = findByName(c, "listCellTitle")
            compare(t.textFormat, TextEdit.PlainText)
            compare(t.getText(0, t.length), data.title)
            compare(c.titleHighlighter.highlightedRanges(), data.ranges)
        }

        function test_cellTap() {
            const c = createTemporaryObject(listCell, root, { title: "Row" })
            mouseClick(c, c.width / 2, c.height / 2)
            compare(c.taps, 1)
            const plain = createTemporaryObject(listCell, root, { title: "Row", enableHover: false })
            mouseClick(plain, plain.width / 2, plain.height / 2)
            compare(plain.taps, 1)
        }

        // The slots show the items the row's user declares; a slot set to null gives its
        // item up, and takes it back when set again.
        function test_cellSlots() {
            const c = createTemporaryObject(slottedCell, root)
            const title = findByName(c, "listCellTitle")
            const sub = findByName(c, "cellSubtitle")
            verify(sub)
            tryCompare(sub, "width", title.width)
            verify(sub.mapToItem(c, 0, 0).y >= title.mapToItem(c, 0, 0).y + title.height)
            compare(findByName(c, "cellMark"), c.mark)
            c.marked = false
            compare(c.mark.parent, null)
            compare(findByName(c, "cellMark"), null)
            c.marked = true
            compare(findByName(c, "cellMark"), c.mark)
        }

        function test_switchCell() {
            const c = createTemporaryObject(switchCell, root, { value: false })
            const sw = findByName(c, "listSwitch")
            mouseClick(c, 20, c.height / 2) // the row itself does nothing
            compare(c.flips, [])
            mouseClick(sw, sw.width / 2, sw.height / 2)
            compare(c.flips, [true])
            verify(!sw.checked) // the caller has not stored the new value
            c.value = true
            verify(sw.checked)
        }
    }
}
