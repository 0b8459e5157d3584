import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Account

// One editor of the profile: the name, the account id, the home page or the bio. The
// service decides whether a value is acceptable; the editor closes after a success.
Rectangle {
    id: page
    objectName: "EditFieldPage"

    property var navEntry: null
    // "name", "username", "homepage" or "bio".
    property string field: "name"
    property string value
    property string edited: value

    readonly property var _spec: ({
        name: { title: "Set Name", hint: "Please enter a name" },
        username: { title: "Set username", hint: "Please enter a username" },
        homepage: { title: "Set home page", hint: "Please enter a website address" },
        bio: { title: "Set Bio", hint: "Please enter a bio" }
    })[field]
    readonly property bool isBio: field === "bio"

    color: Theme.pageBackground

    // The first empty field takes the keyboard once the form is laid out.
    Component.onCompleted: Qt.callLater(() => ShellHelpers.focusFirstEmptyField(page))

    function submit() {
        AccountPages.submitField(page.field, page.edited).then(function (ok) {
            if (ok && page.navEntry)
                page.navEntry.close(true)
        })
    }

    TitledBar {
        id: bar
        title: L.lg(page._spec.title)
        actionText: L.lg("Done")
        onAction: page.submit()
    }

    FormCard {
        anchors.top: bar.bottom
        anchors.topMargin: Units.u(20)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Units.u(Global.pagePadding)
        InputField {
            id: input
            objectName: "editInput"
            width: parent.width
            text: page.value
            hintText: L.lg(page._spec.hint)
            autofocus: !page.isBio
            maxLines: page.isBio ? -1 : 1
            minLines: page.isBio ? 3 : 1
            maxLength: page.isBio ? 50 : -1
            validator: page.field === "username" ? usernameFilter : null
            onChanged: text => page.edited = text
            onSubmitted: text => {
                page.edited = text
                page.submit()
            }
        }
    }

    CharFilterValidator { id: usernameFilter; allowed: "[0-9a-zA-Z_]" }
}
