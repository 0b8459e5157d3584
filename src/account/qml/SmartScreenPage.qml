pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// The service cards the service assigns to the user. The last list shows at once and
// is fetched again; pulling the list down fetches it once more.
Rectangle {
    id: page
    objectName: "SmartScreenPage"

    property var navEntry: null
    // "", "pull", "release", "refreshing", "done", "failed"
    property string refreshState: ""
    readonly property real _pullDistance: Math.max(0, -(list.contentY - list.originY))

    color: Theme.pageBackground

    function refresh() {
        page.refreshState = "refreshing"
        // The task answers false on a failure, which it has written to the console.
        ToolsAction.load().then(function (ok) {
            page.refreshState = ok ? "done" : "failed"
            doneTimer.restart()
        })
    }
    function buttonText(item) {
        return L.lg(item.button_text !== undefined && item.button_text !== null ? String(item.button_text) : "Open")
    }
    function text(value) {
        return value !== undefined && value !== null ? String(value) : ""
    }

    Component.onCompleted: {
        ToolsAction.restore()
        ToolsAction.load()
    }

    Timer {
        id: doneTimer
        interval: 600
        onTriggered: page.refreshState = ""
    }

    Image {
        width: parent.width
        source: ImageSource.url("assets/images/work_bg.png")
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
    }

    Item {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Units.u(30)
        height: Units.u(60)
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.u(10)
            Image {
                objectName: "smartBack"
                visible: Global.isPc
                anchors.verticalCenter: parent.verticalCenter
                width: Units.u(42); height: width
                source: ImageSource.url("assets/images/back.png")
                sourceSize: Qt.size(width * 2, height * 2)
                MouseArea { anchors.fill: parent; onClicked: if (page.navEntry) page.navEntry.close() }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L.lg("Smart screen")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(Theme.headlineMedium.size)
                font.weight: Theme.headlineMedium.weight
                color: Theme.headlineMedium.color
            }
        }
        WorkAddMenu {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    ListView {
        id: list
        objectName: "workList"
        anchors.top: header.bottom
        anchors.topMargin: Units.u(30)
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: Units.u(20)
        model: ToolsAction.workScreenTools
        // Held open by the header's height while it tells how the refresh goes.
        topMargin: page.refreshState === "refreshing" || page.refreshState === "done"
                   || page.refreshState === "failed" ? 60 : 0
        onDraggingChanged: {
            if (!dragging && page.refreshState === "release")
                page.refresh()
        }
        onContentYChanged: {
            if (page.refreshState === "refreshing" || page.refreshState === "done" || page.refreshState === "failed")
                return
            if (!dragging) {
                if (page._pullDistance <= 0)
                    page.refreshState = ""
                return
            }
            page.refreshState = page._pullDistance > 60 ? "release" : (page._pullDistance > 0 ? "pull" : "")
            if (page._pullDistance > 80)
                VymSound.shortVibrate()
        }

        Text {
            objectName: "refreshHeader"
            // In the content, above its start: it comes into view as the list is pulled
            // down (a child of the view itself sits above the clipped area).
            parent: list.contentItem
            y: list.originY - height
            width: list.width
            height: 60
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            visible: page.refreshState !== ""
            text: ({ pull: L.lg("Pull down Refresh"), release: L.lg("Release to refresh"),
                     refreshing: L.lg("Refreshing..."), done: L.lg("Refresh completed"),
                     failed: L.lg("Refresh failed") })[page.refreshState] || ""
            textFormat: Text.PlainText
            color: "#999999"
        }

        delegate: Item {
            id: workItem
            required property var modelData
            width: list.width
            height: card.implicitHeight
            WorkCard {
                id: card
                objectName: "workCard"
                x: Units.u(30)
                width: parent.width - Units.u(60)
                title: page.text(workItem.modelData.title)
                info: page.text(workItem.modelData.info)
                buttonText: page.buttonText(workItem.modelData)
                filled: ShellHelpers.buttonFilled(workItem.modelData.button_style)
                image: ServiceLogo {
                    width: Units.u(80); height: width
                    placeholder: "assets/images/no_image.png"
                    source: page.text(workItem.modelData.logo)
                }
                onTap: AppRouter.navigateTo(page.text(workItem.modelData.path))
            }
        }
    }
}
