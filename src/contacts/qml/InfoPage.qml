import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Calls
import Kavrel.Contacts

// Another user's profile: header, call / message / remark buttons, the detail rows and
// the menu of relation changes, each asked first.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    property var params: ({})
    property profile record
    readonly property string userId: record.user_id

    objectName: "infoPage"
    color: Theme.pageBackground

    function _first(name) {
        const v = params[name]
        if (v === undefined || v === null)
            return ""
        return Array.isArray(v) ? (v.length > 0 ? String(v[0]) : "") : String(v)
    }
    function _text(v) { return typeof v === "string" ? v : "" }

    Component.onCompleted: {
        if (params && Object.keys(params).length > 0)
            record = Contacts.profileOf(_first("user_id"), _first("name"), _first("avatar"))
        else
            record = Global.searchUser
        Contacts.loadProfile(record.user_id).then(function (profile) {
            if (profile)
                page.record = profile
        })
    }

    function askRelation(message, relation) {
        UI.confirm(L.lg(message), function () {
            Contacts.changeRelation(page.record, relation).then(function (changed) {
                if (changed)
                    page.record = changed
            })
        })
    }

    function editRemark() {
        UI.fullScreenPopup("RemarkPage", { properties: { record: page.record } }).then(function (form) {
            if (!form || typeof form !== "object")
                return
            page.record = Contacts.applyRemark(page.record, form)
            Contacts.cacheProfile(page.record)
        })
    }

    function openCallSheet() {
        if (!record.name)
            return
        UI.showActionSheet([
            { title: L.lg("Video call"), onTap: function () { callTimer.video = true; callTimer.start() } },
            { title: L.lg("Voice call"), onTap: function () { callTimer.video = false; callTimer.start() } }
        ])
    }
    Timer {
        id: callTimer
        property bool video: false
        interval: 200
        onTriggered: VideoCaller.showCall(page.userId, page.record.name ? String(page.record.name) : "", page.record.avatar ? String(page.record.avatar) : "", video)
    }

    readonly property list<VymMenuElement> moreEntries: [
        VymMenuItem {
            text: L.lg("Edit remarks")
            image: "assets/images/menu_edit.png"
            imageSize: Units.u(32)
            onTap: page.editRemark()
        },
        VymMenuItem {
            objectName: "friendEntry"
            text: page.record.is_friend === true ? L.lg("Delete contact") : L.lg("Add as contact")
            image: page.record.is_friend === true ? "assets/images/menu_delete.png" : "assets/images/add_friend.png"
            imageSize: Units.u(32)
            onTap: page.record.is_friend === true
                   ? page.askRelation("Are you sure to delete the contact?", "delete")
                   : page.askRelation("Are you sure to add as a contact?", "add")
        },
        VymMenuItem {
            objectName: "blackEntry"
            text: page.record.is_black === true ? L.lg("Remove from blacklist") : L.lg("Add to the blacklist")
            image: page.record.is_black === true ? "assets/images/menu_outblacklist.png" : "assets/images/menu_blacklist.png"
            imageSize: page.record.is_black === true ? Units.u(42) : Units.u(32)
            onTap: page.record.is_black === true
                   ? page.askRelation("Are you sure to remove from the blacklist?", "unblock")
                   : page.askRelation("Are you sure to add to the blacklist?", "block")
        }
    ]

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        trailing: VymPopMenu {
            objectName: "infoMore"
            width: Units.u(42)
            height: Units.u(42)
            pressType: PressType.SingleClick
            controller: PopupMenuController {}
            position: VymMenuPosition.Bottom
            menuType: VymMenuType.Vertical
            fontSize: Units.u(28)
            menuBuilder: function () {
                const out = []
                for (let i = 0; i < page.moreEntries.length; ++i)
                    out.push(page.moreEntries[i])
                return out
            }
            Text {
                anchors.centerIn: parent
                text: "\u22EE"
                font.pixelSize: Units.u(42)
                color: Theme.text
            }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.height + Units.u(40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: 0

            Rectangle {
                width: parent.width
                height: head.height + Units.u(60)
                color: Theme.background
                Column {
                    id: head
                    y: Units.u(30)
                    width: parent.width
                    spacing: Units.u(16)
                    VymAvatar {
                        objectName: "infoAvatar"
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: Units.u(170)
                        record: page.record
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                const a = page._text(page.record.avatar)
                                if (a === "")
                                    UI.dialog(L.lg("The user has not uploaded an avatar"))
                                else
                                    // The one-picture gallery of the avatar (the chat gallery with a single image).
                                    UI.fullScreenPopup("VymImageGallery", { properties: { files: [a], index: 0 } })
                            }
                        }
                    }
                    Text {
                        objectName: "infoName"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: page.record.name ? String(page.record.name) : "-"
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(36)
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        objectName: "infoNick"
                        visible: page._text(page.record.user_nick) !== ""
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: L.lg("Nick") + ":" + page._text(page.record.user_nick)
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(24)
                        color: Theme.secondaryText
                    }
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: idRow.width
                        height: idRow.height
                        Row {
                            id: idRow
                            spacing: Units.u(8)
                            Text {
                                objectName: "infoId"
                                text: L.lg("ID") + ":" + (page.record.username ? String(page.record.username) : "-")
                                textFormat: Text.PlainText
                                font.pixelSize: Units.u(24)
                                color: Theme.secondaryText
                            }
                            Image {
                                width: Units.u(30)
                                height: Units.u(30)
                                source: ImageSource.url("assets/images/copy.png")
                                sourceSize: Qt.size(width * 2, height * 2)
                            }
                        }
                        // The ID line copies the account id.
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                Contacts.copyText(page._text(page.record.username))
                                UI.showToast(L.lg("Copy succeeded"))
                            }
                        }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Units.u(34)
                        VymButtonWidget {
                            objectName: "infoCall"
                            width: Units.u(100)
                            height: Units.u(100)
                            onTap: page.openCallSheet()
                            Image {
                                anchors.fill: parent
                                source: ImageSource.url("assets/images/call.png")
                                sourceSize: Qt.size(width * 2, height * 2)
                            }
                        }
                        VymButtonWidget {
                            objectName: "infoSend"
                            width: Math.max(Units.u(250), sendRow.implicitWidth + Units.u(60))
                            height: Units.u(100)
                            onTap: AppRouter.toChat({ group_id: "", user_id: page.userId,
                                                      avatar: page.record.avatar, title: page.record.name })
                            Rectangle {
                                anchors.fill: parent
                                radius: height / 2
                                color: Theme.primary
                                Row {
                                    id: sendRow
                                    anchors.centerIn: parent
                                    spacing: Units.u(10)
                                    Image {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Units.u(40)
                                        height: Units.u(40)
                                        source: ImageSource.url("assets/images/msg_ico.png")
                                        sourceSize: Qt.size(width * 2, height * 2)
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: L.lg("Send message")
                                        textFormat: Text.PlainText
                                        font.pixelSize: Units.u(28)
                                        color: "white"
                                    }
                                }
                            }
                        }
                        VymButtonWidget {
                            objectName: "infoRemark"
                            width: Units.u(100)
                            height: Units.u(100)
                            onTap: page.editRemark()
                            Image {
                                anchors.fill: parent
                                source: ImageSource.url("assets/images/edit.png")
                                sourceSize: Qt.size(width * 2, height * 2)
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: Units.u(Global.pagePadding) }

            Component {
                id: detailRow
                Rectangle {
                    property string label
                    property string value
                    property bool link: false
                    property var linkAction: null
                    height: Math.max(Units.u(100), content.implicitHeight + Units.u(40))
                    color: Theme.background
                    Text {
                        x: Units.u(30)
                        y: Units.u(30)
                        text: parent.label
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(28)
                        color: Theme.text
                    }
                    Text {
                        id: content
                        anchors.right: parent.right
                        anchors.rightMargin: Units.u(30)
                        y: Units.u(30)
                        width: parent.width - Units.u(260)
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                        text: parent.value
                        textFormat: Text.PlainText
                        font.pixelSize: Units.u(28)
                        color: parent.link ? "#2196F3" : Theme.secondaryText
                        MouseArea {
                            anchors.fill: parent
                            enabled: !!content.parent.linkAction
                            onClicked: content.parent.linkAction()
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
                }
            }

            Loader {
                objectName: "rowRemark"
                active: page._text(page.record.remark) !== ""
                width: body.width
                sourceComponent: detailRow
                onLoaded: { item.label = Qt.binding(function () { return L.lg("Describe") }); item.value = Qt.binding(function () { return page._text(page.record.remark) }) }
            }
            Loader {
                objectName: "rowPhone"
                active: page._text(page.record.phone) !== ""
                width: body.width
                sourceComponent: detailRow
                onLoaded: {
                    item.label = Qt.binding(function () { return L.lg("Phone") })
                    item.value = Qt.binding(function () { return Contacts.shownPhone(page._text(page.record.phone)) })
                    item.link = true
                    item.linkAction = function () { Contacts.showPhoneSheet(Contacts.shownPhone(page._text(page.record.phone))) }
                }
            }
            Loader {
                objectName: "rowRemarkPhone"
                active: page._text(page.record.remark_phone) !== ""
                width: body.width
                sourceComponent: detailRow
                onLoaded: {
                    item.label = Qt.binding(function () { return L.lg("Phone") })
                    item.value = Qt.binding(function () { return Contacts.shownPhone(page._text(page.record.remark_phone)) })
                    item.link = true
                    item.linkAction = function () { Contacts.showPhoneSheet(Contacts.shownPhone(page._text(page.record.remark_phone))) }
                }
            }
            Loader {
                objectName: "rowHomepage"
                active: page._text(page.record.homepage) !== ""
                width: body.width
                sourceComponent: detailRow
                onLoaded: {
                    item.label = Qt.binding(function () { return L.lg("Home page") })
                    item.value = Qt.binding(function () { return page._text(page.record.homepage) })
                    item.link = true
                    item.linkAction = function () { Contacts.openHomepage(page._text(page.record.homepage)) }
                }
            }
            Loader {
                objectName: "rowBio"
                active: page._text(page.record.bio) !== ""
                width: body.width
                sourceComponent: detailRow
                onLoaded: { item.label = Qt.binding(function () { return L.lg("Bio") }); item.value = Qt.binding(function () { return page._text(page.record.bio) }) }
            }
        }
    }
}
