#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "messaging/db/Records.h"
#include "shell/SearchSequence.h"

#include <QCoroQmlTask>
#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;


// The searches behind the combined search ("SearchPage"), the group search
// ("SearchGroupChatsPage") and the chat-record searches ("SearchChatPage",
// "SearchChatDetailsPage"). The local ones report nothing on failure: no rows.
namespace Search {

inline constexpr int kRecordPage = 50;

// The search pages for the router.
void install();

// At most 5 contacts whose name or nickname holds the keyword, formatted.
QCoro::Task<QVariantList> contacts(QString keyword);
// The service's groups holding the keyword, the first page of `pageSize`. Nothing when the
// request fails or, with `needLastPage`, when the reply has no whole "last_page".
QCoro::Task<std::optional<QVariantList>> groups(QString keyword, int pageSize, bool needLastPage);
// Chats with matching text messages or a matching title, with their "count".
QCoro::Task<QVariantList> chats(QString keyword, int limit, int offset);
// One chat's matching text messages from `offset`, 50 at most; the user's own messages
// carry the user's own name and avatar.
QCoro::Task<QVariantList> messages(Conversation chat, QString keyword, int offset);

} // namespace Search

// The QML face of the searches. Every task runs under the page's SearchSequence and
// completes with undefined when a newer search of that page has started since, or the
// page has gone; otherwise with the rows (groups: null when the request failed).
class SearchQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Search)
    QML_SINGLETON

public:
    static SearchQml *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE QCoro::QmlTask contacts(SearchSequence *sequence, const QString &keyword);
    Q_INVOKABLE QCoro::QmlTask groups(SearchSequence *sequence, const QString &keyword, int pageSize,
                                      bool needLastPage);
    Q_INVOKABLE QCoro::QmlTask chats(SearchSequence *sequence, const QString &keyword, int limit, int offset);
    Q_INVOKABLE QCoro::QmlTask messages(SearchSequence *sequence, const Conversation &chat, const QString &keyword,
                                        int offset);

private:
    explicit SearchQml(QObject *parent = nullptr) : QObject(parent) {}
};
