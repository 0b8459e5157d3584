#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace Shell {

// Gives the router the shell's views: the home frame that "/" shows while signed in
// and the "index" tab's page. Call once, after AppRouter::setUp and before the root view.
void registerPages();

// Sets the count under `key` on the tab named `tab` and rebuilds the tab views (also
// when no tab has that name).
void putBadge(int count, const QString &key, const QString &tab);

// The conversation rows the "index" tab lists (roles named as the conversation map's
// keys); none: the tab shows its empty state.
void setChatList(QAbstractItemModel *model);
// The conversation list view the "index" tab shows over that model (the conversation
// views provide it); none: the tab's plain fallback list.
void setChatListView(const QUrl &view);

// Whether an "index" page has been built in this process; the resume handler skips
// its catch-up until then.
bool indexPageShown();

// What the menus hand to other parts of the application. Unset: the entry does nothing.
void setLogoutHandler(std::function<void()> handler);
void setCreateGroupHandler(std::function<void(const QVariantList &contacts)> handler);

} // namespace Shell

// The QML face of the shell frame's process-wide state.
class ShellFrame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QAbstractItemModel *chatList READ chatList NOTIFY chatListChanged)
    Q_PROPERTY(bool indexPageShown READ indexPageShown NOTIFY indexPageShownChanged)
    Q_PROPERTY(QUrl chatListView READ chatListView NOTIFY chatListViewChanged)

public:
    static ShellFrame *instance();
    static ShellFrame *create(QQmlEngine *, QJSEngine *);

    QAbstractItemModel *chatList() const { return m_chatList; }
    void setChatList(QAbstractItemModel *model);
    bool indexPageShown() const { return m_indexPageShown; }
    QUrl chatListView() const { return m_chatListView; }
    void setChatListView(const QUrl &view);

    // Set by the first build of an "index" page; never cleared.
    Q_INVOKABLE void markIndexPageShown();
    // After the user confirmed the logout.
    Q_INVOKABLE void logout();
    // The contact picker's choice (an empty list: a group without chosen members).
    Q_INVOKABLE void createGroup(const QVariantList &contacts);

    std::function<void()> logoutHandler;
    std::function<void(const QVariantList &)> createGroupHandler;

signals:
    void chatListChanged();
    void indexPageShownChanged();
    void chatListViewChanged();

private:
    explicit ShellFrame(QObject *parent = nullptr) : QObject(parent) {}

    QPointer<QAbstractItemModel> m_chatList;
    bool m_indexPageShown = false;
    QUrl m_chatListView;
};
