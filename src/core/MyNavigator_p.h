#pragma once

#include <QObject>
#include <QStringList>

class NavEntry;
class Navigator;

// The page record: the full paths (with query) of the named pages open in either
// navigator, the page on top last. Dialogs, sheets and popups never appear in it.
// Every reset starts a new generation; an entry recorded under an older generation
// no longer owns a place in the list, so its later pop or removal leaves it alone.
struct PageRecord
{
    QStringList paths;
    quint64 generation = 0;

    void reset(const QStringList &to = {})
    {
        paths = to;
        ++generation;
    }

    static PageRecord &instance();
};

// The observer of one navigator that keeps the page record in step with it.
class MyNavigator : public QObject
{
    Q_OBJECT

public:
    explicit MyNavigator(PageRecord *record = &PageRecord::instance(), QObject *parent = nullptr);

    // The four notifications, by route name (empty: an unnamed route).
    void didPush(const QString &name);
    void didPop(const QString &name);
    void didReplace(const QString &newName, const QString &oldName);
    void didRemove(const QString &name);

    // Follows a navigator's notifications.
    void attach(Navigator *navigator);
    // An entry of the navigator is gone without a notification (the navigator itself is).
    void forget(NavEntry *entry);

    PageRecord *record() const { return m_record; }

private:
    bool current(const NavEntry *entry) const;

    PageRecord *m_record;
};
