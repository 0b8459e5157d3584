import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// Looks up one account by account name or phone on Enter, then shows that user's profile.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property string keyword

    objectName: "searchUserPage"
    color: Theme.pageBackground

    function search(text) {
        keyword = text
        Contacts.searchUser(text).then(function (found) {
            if (!found)
                return
            if (page.navEntry)
                page.navEntry.close(undefined)
            AppRouter.navigateTo("/pages/info")
        })
    }

    VymSearchBox {
        objectName: "searchUserBox"
        width: parent.width
        hintText: L.lg("Account/Phone")
        autofocus: true
        onChanged: function (t) { page.keyword = t }
        onSubmitted: function (t) { page.search(t) }
        onCancelled: if (page.navEntry) page.navEntry.close(undefined)
    }
}
