import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell

// The body of the send confirmation, made from its registered name as the dialog makes it.
Item {
    id: root
    width: 600
    height: 900

    Item {
        id: host
        width: 300
        height: childrenRect.height
    }

    TestCase {
        name: "FileSendConfirm"
        when: windowShown

        function findNamed(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const kids = item.children
            for (let i = 0; i < kids.length; ++i) {
                const found = findNamed(kids[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_bodyShowsTheChatAndEveryFile() {
            const source = AppRouter.pageSource("FileSendConfirm")
            verify(String(source).indexOf("FileSendConfirm.qml") >= 0, String(source))
            const files = [
                { path: "/tmp/a.pdf", name: "a.pdf", size: "1.00 KB", type: "pdf" },
                { path: "/tmp/b.png", name: "b.png", size: "2.00 KB", type: "image" },
                { path: "/tmp/c.bin", name: "a very long file name that cannot fit on one line of this dialog.bin",
                  size: "3.00 MB", type: "unknown" }
            ]
            const view = ViewFactory.create(source, host, {
                heading: "Send to:",
                chat: { title: "Carol", avatar: "" },
                files: files
            })
            verify(view)
            view.width = host.width
            compare(findNamed(view, "fileSendHeading").text, "Send to:")
            compare(findNamed(view, "fileSendBody").height, Units.u(300))
            const chatRow = findNamed(view, "fileSendChat")
            verify(findNamed(chatRow, "avatarLetter"))
            const list = findNamed(view, "fileSendList")
            compare(list.count, 3)
            const last = list.itemAtIndex(2)
            verify(last)
            const name = findNamed(last, "fileSendName")
            compare(name.lineCount, 1)
            verify(name.truncated)
        }
    }
}
