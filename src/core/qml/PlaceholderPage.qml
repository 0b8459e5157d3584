import QtQuick
import Kavrel.Core

// Stands for a page whose subsystem has not registered its view yet.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null

    color: Theme.pageBackground

    // The user's name for a page that is not built yet; never the page's class name.
    readonly property var titles: ({
        "ChatInfoPage": "Chat details",
        "GroupChatInfoPage": "Group chat details",
        "GroupInfoPage": "Group chat info",
        "GroupChatsPage": "Group chats",
        "GroupQRPage": "Group chat qrcode",
        "GroupMembersPage": "Group members",
        "GroupMembersManagePage": "Group members manage",
        "SearchPage": "Search",
        "SearchContactPage": "Search contacts",
        "SearchChatPage": "Search chat records",
        "SearchChatDetailsPage": "Search chat records",
        "ChatSelectPage": "Select a chat",
        "SendMessagePage": "Forward",
        "ContactSelectPage": "Select contacts",
        "SystemNotifyPage": "Notifications",
        "QuickServicePage": "Quick service",
        "SmartScreenPage": "Work screen",
        "MyinfoPage": "My info",
        "SettingPage": "Account settings",
        "SettingsPage": "General settings",
        "LanguagePage": "Language",
        "BlackListPage": "Blacklist",
        "RemarkPage": "Remark",
        "AddFriendPage": "Add friend",
        "WalletPage": "Wallet",
        "DevicesPage": "Logged in device management",
        "RemovePage": "Account cancellation",
        "MyPage": "Me",
        "MyQRPage": "My QR code",
        "ScanPage": "Scan QR code"
    })

    PageBar {
        width: parent.width
        title: page.titles[page.pageName] !== undefined ? L.lg(page.titles[page.pageName]) : ""
        canGoBack: page.navEntry !== null && page.navEntry.navigator !== null && page.navEntry.navigator.canPop
        onBack: page.navEntry.close(undefined)
    }
}
