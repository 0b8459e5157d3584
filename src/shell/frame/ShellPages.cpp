/*
 * Registers the shell's QML views with the router and keeps the home frame's process-wide state in
 * one ShellFrame that C++ and QML share. The functions in the Shell namespace forward to the
 * router or to that object, whose property setters signal only a real change. Logout and group
 * creation go out through handlers that other code sets.
 */
#include "shell/frame/ShellPages.h"

#include "core/AppRouter.h"
#include "core/Log.h"

#include <QJSEngine>
#include <QUrl>

namespace {

QUrl shellView(const char *file)
{
    return QUrl(QStringLiteral("qrc:/Kavrel/Shell/") + QLatin1String(file));
}

} // namespace

namespace Shell {

void registerPages()
{
    AppRouter::registerPage(QStringLiteral("TabPage"), shellView("TabPage.qml"));
    AppRouter::registerPage(QStringLiteral("IndexPage"), shellView("IndexPage.qml"));
    // The body of the confirmation before picked or dropped files are sent.
    AppRouter::registerPage(QStringLiteral("FileSendConfirm"), shellView("FileSendConfirm.qml"));
}

void putBadge(int count, const QString &key, const QString &tab)
{
    // The badge is set before the notice, so that whoever recounts on the notice reads the new
    // count.
    if (TabPageConfig *page = AppRouter::getTabPageByName(tab))
        page->setBadge(key, count);
    AppRouter::notifyTabList();
}

void setChatList(QAbstractItemModel *model)
{
    ShellFrame::instance()->setChatList(model);
}

void setChatListView(const QUrl &view)
{
    ShellFrame::instance()->setChatListView(view);
}

bool indexPageShown()
{
    return ShellFrame::instance()->indexPageShown();
}

void setLogoutHandler(std::function<void()> handler)
{
    // Replaces the earlier handler; an empty function unsets it.
    ShellFrame::instance()->logoutHandler = std::move(handler);
}

void setCreateGroupHandler(std::function<void(const QVariantList &)> handler)
{
    ShellFrame::instance()->createGroupHandler = std::move(handler);
}

} // namespace Shell

ShellFrame *ShellFrame::instance()
{
    // Created on first use and kept until the process ends.
    static ShellFrame *const frame = new ShellFrame;
    return frame;
}

ShellFrame *ShellFrame::create(QQmlEngine *, QJSEngine *)
{
    ShellFrame *self = instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

void ShellFrame::setChatList(QAbstractItemModel *model)
{
    if (m_chatList == model)
        return;
    // Held through a QPointer, not owned: once the model is destroyed, chatList reads as null.
    m_chatList = model;
    emit chatListChanged();
}

void ShellFrame::setChatListView(const QUrl &view)
{
    if (m_chatListView == view)
        return;
    m_chatListView = view;
    emit chatListViewChanged();
}

void ShellFrame::markIndexPageShown()
{
    // The flag goes from false to true once, so the signal is emitted at most once.
    if (m_indexPageShown)
        return;
    m_indexPageShown = true;
    emit indexPageShownChanged();
}

void ShellFrame::logout()
{
    // Calling an empty std::function throws, hence the test.
    if (logoutHandler)
        logoutHandler();
    else
        qCInfo(lcShell).noquote() << QStringLiteral("logout: no session handler registered");
}

void ShellFrame::createGroup(const QVariantList &contacts)
{
    if (createGroupHandler)
        createGroupHandler(contacts);
    else
        qCInfo(lcShell).noquote() << QStringLiteral("create group: no group handler registered");
}
