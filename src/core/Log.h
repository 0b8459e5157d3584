#pragma once

// The program's logging categories, one per area, each named "kavrel.<area>". Log with
// qCDebug/qCInfo/qCWarning and one of these; lines read "kavrel.<area>: message". Debug
// lines are off unless QT_LOGGING_RULES asks for them (e.g. "kavrel.socket.debug=true").
// Nothing secret is ever logged: lines name kinds, ids and steps, never tokens, keys,
// passwords, SMS codes, TURN credentials or call signal payloads.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)       // start-up, lifecycle and the wiring of the layers
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // dialogs, sheets and their callbacks
Q_DECLARE_LOGGING_CATEGORY(lcConsole)   // Console.log lines from the views
Q_DECLARE_LOGGING_CATEGORY(lcRouter)    // the route table
Q_DECLARE_LOGGING_CATEGORY(lcNav)       // the navigators
Q_DECLARE_LOGGING_CATEGORY(lcRequest)   // REST calls
Q_DECLARE_LOGGING_CATEGORY(lcFeedback)  // the request layer's feedback
Q_DECLARE_LOGGING_CATEGORY(lcApi)       // endpoint functions
Q_DECLARE_LOGGING_CATEGORY(lcStorage)   // key-value storage
Q_DECLARE_LOGGING_CATEGORY(lcCache)     // the file cache of pictures and downloads
Q_DECLARE_LOGGING_CATEGORY(lcNotify)    // the notice-counter poller
Q_DECLARE_LOGGING_CATEGORY(lcGlobalNet) // Global's network helpers
Q_DECLARE_LOGGING_CATEGORY(lcShell)     // the home frame
Q_DECLARE_LOGGING_CATEGORY(lcBanner)    // in-app banners
Q_DECLARE_LOGGING_CATEGORY(lcMenu)      // pop-up menus
Q_DECLARE_LOGGING_CATEGORY(lcAccount)   // sign-in, registration, the account pages
Q_DECLARE_LOGGING_CATEGORY(lcServices)  // service cards, mini-programs and notices
Q_DECLARE_LOGGING_CATEGORY(lcQr)        // QR codes and the scanner
Q_DECLARE_LOGGING_CATEGORY(lcEngine)    // the message engine
Q_DECLARE_LOGGING_CATEGORY(lcMessages)  // conversation and message reads
Q_DECLARE_LOGGING_CATEGORY(lcChatLogic) // the open chats
Q_DECLARE_LOGGING_CATEGORY(lcSocket)    // the push channel
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)   // network-change notices
Q_DECLARE_LOGGING_CATEGORY(lcSystem)    // system notices
Q_DECLARE_LOGGING_CATEGORY(lcSubscribe) // subscriptions
Q_DECLARE_LOGGING_CATEGORY(lcImDb)      // the database
Q_DECLARE_LOGGING_CATEGORY(lcConv)      // the conversation pages
Q_DECLARE_LOGGING_CATEGORY(lcText)      // message text and links
Q_DECLARE_LOGGING_CATEGORY(lcVoice)     // voice messages
Q_DECLARE_LOGGING_CATEGORY(lcContacts)  // the contact pages
Q_DECLARE_LOGGING_CATEGORY(lcFriend)    // FriendAction
Q_DECLARE_LOGGING_CATEGORY(lcPinyin)    // Pinyin initials
Q_DECLARE_LOGGING_CATEGORY(lcCalls)     // calls

namespace Log {
// Debug lines off by default; QT_LOGGING_RULES still decides, as it takes precedence.
void setDefaults();
} // namespace Log
