/*
 * Runs the searches of the search pages and hands them to QML as tasks. Contacts, chats and
 * messages query the local database, while groups ask the service. Each QML method first turns an
 * ordinary failure into a value, an empty list for the local searches and null for groups, and
 * then passes the task to SearchSequence::guard. A page can therefore tell a failed group request
 * from one without matches, which the local searches do not show.
 */
#include "conversations/Search_p.h"

#include "core/AppRouter.h"
#include "core/Global.h"
#include "core/Log.h"
#include "core/JsonNumber.h"
#include "core/api/chat_api.h"
#include "messaging/ChatLogic.h"
#include "messaging/db/ImDb.h"
#include "messaging/model/ChatModel.h"
#include "messaging/model/ContactModel.h"
#include "shell/SearchSequence.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QUrl>

namespace {

// Ends in a slash because install() appends the bare page name.
const QString kQml = QStringLiteral("qrc:/Kavrel/Conversations/");

// Coroutines of GCC 12 reject string literals streamed into the logger: log from here.
void warn(const char *what, const char *why)
{
    qCWarning(lcConv).noquote() << what << why;
}

QVariantList listOf(const DbRows &rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(row);
    return out;
}

// A local query that fails shows as no rows.
QCoro::Task<QVariant> quietly(QCoro::Task<QVariantList> task, const char *what)
{
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame for as long as
        // it is awaited.
        co_return QVariant(co_await std::move(task));
    } catch (const std::exception &e) {
        warn(what, e.what());
        co_return QVariant(QVariantList());
    }
}

} // namespace

namespace Search {

void install()
{
    // One name serves as both the route and the QML file name, so the two must be renamed
    // together.
    for (const char *page : {"SearchPage", "SearchGroupChatsPage", "SearchChatPage", "SearchChatDetailsPage"}) {
        const QString name = QString::fromLatin1(page);
        AppRouter::registerPage(name, QUrl(kQml + name + QStringLiteral(".qml")));
    }
}

QCoro::Task<QVariantList> contacts(QString keyword)
{
    // Each local search opens the database itself, so no page has to do it beforehand.
    co_await ImDb::open();
    co_return listOf(co_await ContactModel().getSearchList(keyword));
}

QCoro::Task<std::optional<QVariantList>> groups(QString keyword, int pageSize, bool needLastPage)
{
    // Braced values stay out of co_await expressions (a g++ 12 coroutine fault).
    const api::PageQuery query{keyword, 1, pageSize};
    try {
        const api::Reply reply = co_await api::getGroupList(query);
        // Checked before the rows are read: such a reply yields nothing even if rows came with it.
        if (needLastPage && !core::wholeNumber(reply.lastPage)) {
            warn("group search:", "a reply without its last page");
            co_return std::nullopt;
        }
        co_return reply.rows();
    } catch (const std::exception &e) {
        warn("group search failed:", e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<QVariantList> chats(QString keyword, int limit, int offset)
{
    co_await ImDb::open();
    co_return listOf(co_await ChatModel().searchCount(keyword, limit, offset));
}

QCoro::Task<QVariantList> messages(Conversation chat, QString keyword, int offset)
{
    co_await ImDb::open();
    const QString key = chat->uuid;
    // Two awaits in one conditional expression are miscompiled by GCC 12.
    DbRows rows;
    if (chat.isGroup())
        rows = co_await ChatModel().searchGroup(keyword, key, offset);
    else
        rows = co_await ChatModel().search(keyword, key, offset);
    const UserInfo me = Global::instance()->userInfo();
    QVariantList out;
    out.reserve(rows.size());
    // The row is a copy on purpose, since the name and avatar may be replaced before it is
    // appended.
    for (QVariantMap row : rows) {
        // An empty sender id is how a row of the user's own is told from a received one.
        if (row.value(QStringLiteral("send_user_id")).toString().isEmpty()) {
            row.insert(QStringLiteral("name"), me.name);
            row.insert(QStringLiteral("avatar"), me.avatar);
        }
        out.append(row);
    }
    co_return out;
}

} // namespace Search

SearchQml *SearchQml::create(QQmlEngine *, QJSEngine *)
{
    static SearchQml *const self = new SearchQml;
    // The static pointer goes on naming this object, so an engine must not delete it.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

QCoro::QmlTask SearchQml::contacts(SearchSequence *sequence, const QString &keyword)
{
    return SearchSequence::guard(sequence, quietly(Search::contacts(keyword), "contact search failed:"));
}

QCoro::QmlTask SearchQml::groups(SearchSequence *sequence, const QString &keyword, int pageSize, bool needLastPage)
{
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary closure, gone at the end of this
    // statement while the request still runs.
    return SearchSequence::guard(sequence, [](QString word, int size, bool needLast) -> QCoro::Task<QVariant> {
        const auto rows = co_await Search::groups(std::move(word), size, needLast);
        // Null reaches QML as null, distinct both from an empty list and from the undefined of an
        // outdated search.
        co_return rows ? QVariant(*rows) : QVariant::fromValue(nullptr);
    }(keyword, pageSize, needLastPage));
}

QCoro::QmlTask SearchQml::chats(SearchSequence *sequence, const QString &keyword, int limit, int offset)
{
    return SearchSequence::guard(sequence, quietly(Search::chats(keyword, limit, offset), "chat search failed:"));
}

QCoro::QmlTask SearchQml::messages(SearchSequence *sequence, const Conversation &chat, const QString &keyword,
                                   int offset)
{
    return SearchSequence::guard(sequence,
                                 quietly(Search::messages(chat, keyword, offset), "chat record search failed:"));
}
