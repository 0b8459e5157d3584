import QtQuick
import QtWebEngine
import Kavrel.WebView
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// A web page inside the application: close, title and "more" above, a thin progress
// line, back and forward below when the history allows. Only web-like addresses load
// in the view; mail and telephone links go to the system from a user's click.
Rectangle {
    id: page
    objectName: "WebViewPage"

    property var navEntry: null
    property string url
    property string title

    property string pageTitle
    property real progress: 0
    property bool canGoBack: false
    property bool canGoForward: false
    readonly property string shownTitle: page.title !== "" ? page.title
                                         : (page.pageTitle !== "" ? page.pageTitle : L.lg("Web"))
    readonly property alias view: webView
    readonly property string currentUrl: webView.url.toString()

    color: "white"

    function leave() {
        if (page.canGoBack && webView.canGoBack) {
            webView.goBack()
            return
        }
        if (page.navEntry)
            page.navEntry.close()
    }
    function _history() {
        page.canGoBack = webView.canGoBack
        page.canGoForward = webView.canGoForward
    }

    WebViewSupport { id: support }
    WebEngineBridge {
        id: engineSide
        initialUrl: support.startUrl(page.url)
        view: webView
        serviceUrl: support.serviceUrl
        caFile: support.caFile
    }

    Rectangle {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: 44
        color: "#F5F5F5"

        MouseArea {
            anchors.fill: parent
            onPressed: AppWindowListener.startDrag()
        }
        Text {
            id: closeIcon
            objectName: "webClose"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            font.pixelSize: 20
            color: "#222222"
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: page.leave() }
        }
        Text {
            objectName: "webTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * 56
            horizontalAlignment: Text.AlignHCenter
            text: page.shownTitle
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.Medium
            color: "#222222"
        }
        Text {
            objectName: "webMore"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u22EF"
            font.pixelSize: 22
            font.bold: true
            color: "#222222"
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: moreSheet.show(page) }
        }
    }

    WebEngineView {
        id: webView
        anchors.top: bar.bottom
        anchors.bottom: historyRow.visible ? historyRow.top : parent.bottom
        width: parent.width
        profile: engineSide.profile
        settings.javascriptEnabled: true
        url: engineSide.initialUrl

        onTitleChanged: page.pageTitle = webView.title ? webView.title : ""
        onLoadProgressChanged: page.progress = webView.loadProgress / 100
        onLoadingChanged: function (info) {
            if (info.status === WebEngineView.LoadFailedStatus && info.errorDomain !== WebEngineView.NoErrorDomain)
                page.pageTitle = L.lg("Load failed")
            else if (info.status === WebEngineView.LoadSucceededStatus)
                page.pageTitle = webView.title ? webView.title : ""
            page._history()
        }
        onUrlChanged: page._history()
        onNavigationRequested: function (request) {
            if (support.loadsInside(request.url))
                return
            request.action = WebEngineNavigationRequest.IgnoreRequest
            support.leaveView(request.url,
                              request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
        }
        onNewWindowRequested: function (request) {
            // A link meant for a new window opens here, under the same rules.
            if (support.loadsInside(request.requestedUrl))
                webView.url = request.requestedUrl
            else
                support.leaveView(request.requestedUrl, request.userInitiated)
        }
    }

    Rectangle {
        objectName: "webProgress"
        anchors.top: webView.top
        height: 2
        width: webView.width * page.progress
        visible: page.progress < 1
        color: Theme.primary
    }

    Row {
        id: historyRow
        objectName: "webHistoryRow"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        height: visible ? 40 : 0
        spacing: 50
        visible: page.canGoBack || page.canGoForward
        Text {
            objectName: "webBack"
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 18
            font.bold: true
            enabled: page.canGoBack
            color: enabled ? "#222222" : "#BBBBBB"
            MouseArea { anchors.fill: parent; anchors.margins: -10; enabled: parent.enabled; onClicked: webView.goBack() }
        }
        Text {
            objectName: "webForward"
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2192"
            font.pixelSize: 18
            font.bold: true
            enabled: page.canGoForward
            color: enabled ? "#222222" : "#BBBBBB"
            MouseArea { anchors.fill: parent; anchors.margins: -10; enabled: parent.enabled; onClicked: webView.goForward() }
        }
    }

    ShareActionSheet {
        id: moreSheet
        objectName: "webMoreSheet"
        cancelTitle: L.lg("Cancel")
        ShareChannel {
            ShareItem {
                type: 8
                title: L.lg("Open in browser")
                onTap: support.openInBrowser(webView.url)
            }
            ShareItem {
                type: 5
                title: L.lg("Copy link")
                onTap: {
                    support.copyText(webView.url.toString())
                    UI.showToast(L.lg("Copy succeeded"))
                }
            }
        }
        ShareChannel {
            ShareItem {
                type: 100
                title: L.lg("Refresh")
                customWidget: Component { SheetButton { image: "assets/images/reload.png" } }
                onTap: webView.reload()
            }
        }
    }
}
