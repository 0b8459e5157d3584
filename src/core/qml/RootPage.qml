import QtQuick
import Kavrel.Core

// "/": the home frame while signed in, the login page otherwise. Chosen when the
// route is built; signing in or out opens "/" or the login page afresh.
Item {
    id: root

    property var navEntry: null
    property Item page: null

    Component.onCompleted: {
        page = ViewFactory.create(AppRouter.pageSource(Global.isLogin ? "TabPage" : "LoginPage"), root,
                                  { navEntry: navEntry })
        if (page)
            page.anchors.fill = root
    }
}
