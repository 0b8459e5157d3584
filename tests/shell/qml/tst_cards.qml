import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell

Item {
    id: root
    width: 800
    height: 900

    InAppNotification {
        id: notifier
        anchors.fill: parent
        animationDuration: 0

        Item {
            id: insideView
            anchors.fill: parent
        }
    }

    TestCase {
        id: test
        name: "Cards"
        when: windowShown

        property var opened: []

        Component {
            id: noticeComponent
            NotifyItem {
                width: 750
                opener: function (destination) { test.opened.push(destination) }
            }
        }
        Component {
            id: workCard
            WorkCard {
                property int taps: 0
                width: 690
                title: "Service"
                info: "About it"
                buttonText: "Open"
                onTap: taps++
            }
        }
        Component {
            id: sheetComponent
            ShareActionSheet {
                id: sheet
                property var log: []
                animationDuration: 0
                ShareChannel {
                    ShareItem { type: 8; title: "Open in browser"; onTap: sheet.log.push("browser") }
                    ShareItem { type: 5; title: "Copy link"; onTap: sheet.log.push("copy") }
                }
                ShareChannel {
                    ShareItem {
                        type: 100
                        title: "Refresh"
                        onTap: sheet.log.push("refresh item")
                        customWidget: Component {
                            SheetButton {
                                objectName: "reloadButton"
                                image: "assets/images/reload.png"
                                onTap: { sheet.log.push("reload"); sheet.close() }
                            }
                        }
                    }
                    ShareItem { type: 100; title: "No view" }
                }
            }
        }
        Component {
            id: bannerContent
            Rectangle { height: 80; color: "white"; Text { text: "New message"; textFormat: Text.PlainText } }
        }

        function init() {
            opened = []
            // Every warning fails a test, but for bundled pictures a test build may lack.
            failOnWarning(/^(?!.*Cannot open: file:)/)
        }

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
        function findText(item, text) {
            if (item.text === text && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function test_amounts_data() {
            return [
                { tag: "income", amount: 12.5, label: "Income amount", value: "12.5" },
                { tag: "payment", amount: -30, label: "Pay amount", value: "30" },
                { tag: "zero", amount: 0, label: "Pay amount", value: "0" },
            ]
        }
        function test_amounts(data) {
            const n = createTemporaryObject(noticeComponent, root, { notice: { title: "T", body: { amount: data.amount } } })
            verify(findByName(n, "noticeAmount").visible)
            verify(findText(n, data.label))
            compare(findByName(n, "noticeAmountValue").text, data.value)
        }

        function test_noAmountForEmptyText() {
            const n = createTemporaryObject(noticeComponent, root, { notice: { title: "T", body: { amount: "" } } })
            verify(!findByName(n, "noticeAmount").visible)
        }

        function test_linksAndDetail() {
            const n = createTemporaryObject(noticeComponent, root, { notice: {
                created_at: "", title: "<b>Paid</b>",
                body: { link: "/pages/wallet", content: "Body",
                        options: [{ title: "Order", text: "42" }, { title: "Note" }],
                        links: [{ title: "Receipt", link: "/pages/receipt" }] }
            } })
            compare(findByName(n, "noticeTitle").text, "<b>Paid</b>")
            compare(findByName(n, "noticeTitle").textFormat, Text.PlainText)
            compare(findByName(n, "noticeTime").text, "")
            verify(findText(n, "Order") && findText(n, "42") && findText(n, "Note"))
            const detail = findByName(n, "noticeDetail")
            verify(detail.visible)
            const title = findByName(n, "noticeTitle")
            mouseClick(title, 2, 2)
            mouseClick(detail, detail.width / 2, detail.height / 2)
            const receipt = findText(n, "Receipt")
            verify(receipt)
            mouseClick(receipt, 2, 2)
            compare(test.opened, ["/pages/wallet", "/pages/wallet", "/pages/receipt"])
        }

        function test_emptyLinkHasNoDetailAndTapsNowhere() {
            const n = createTemporaryObject(noticeComponent, root, { notice: { title: "T", body: { link: "" } } })
            verify(!findByName(n, "noticeDetail").visible)
            const area = findByName(n, "noticeTapArea")
            mouseClick(area, 5, 5)
            compare(test.opened, [])
        }

        function test_workCard() {
            const c = createTemporaryObject(workCard, root, { filled: false })
            const button = findByName(c, "workCardButton")
            mouseClick(c, 10, 10) // the card itself does not react
            compare(c.taps, 0)
            mouseClick(button, button.width / 2, button.height / 2)
            compare(c.taps, 1)
        }

        function test_shareSheet() {
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.show(insideView)
            tryVerify(function () { return sheet.opened && sheet.height > 50 })
            const copy = findText(sheet.contentItem, "Copy link")
            mouseClick(copy, copy.width / 2, copy.height / 2)
            compare(sheet.log, ["copy"])
            tryVerify(function () { return !sheet.visible })

            sheet.show(insideView)
            tryVerify(function () { return sheet.opened && sheet.height > 50 })
            // The custom view takes its own taps: the item's action does not run.
            const reload = findByName(sheet.contentItem, "reloadButton")
            mouseClick(reload, reload.width / 2, reload.height / 2)
            compare(sheet.log, ["copy", "reload"])
            tryVerify(function () { return !sheet.visible })
            verify(!findText(sheet.contentItem, "No view"))

            sheet.show(insideView)
            tryVerify(function () { return sheet.opened && sheet.height > 50 })
            const cancel = findByName(sheet.contentItem, "shareCancel")
            mouseClick(cancel, 5, cancel.height / 2) // beside its text
            tryVerify(function () { return !sheet.visible })
            compare(sheet.log, ["copy", "reload"])
        }

        function test_bannerFromQml() {
            let dismissed = 0
            insideView.InAppNotification.show(bannerContent, 0, { onDismiss: function () { dismissed++ } })
            tryCompare(notifier, "state", InAppNotification.Shown)
            compare(notifier.banner.width, root.width)
            insideView.InAppNotification.dismiss({ shouldAnimation: false })
            compare(dismissed, 1)
            tryCompare(notifier, "state", InAppNotification.Absent)
            // Nothing shown: nothing happens.
            insideView.InAppNotification.dismiss({})
            compare(dismissed, 1)
        }
    }
}
