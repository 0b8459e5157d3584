#include "core/MyNavigator_p.h"

#include "core/Navigator.h"

PageRecord &PageRecord::instance()
{
    static PageRecord record;
    return record;
}

MyNavigator::MyNavigator(PageRecord *record, QObject *parent) : QObject(parent), m_record(record) {}

void MyNavigator::didPush(const QString &name)
{
    if (!name.isEmpty())
        m_record->paths.append(name);
}

void MyNavigator::didPop(const QString &name)
{
    // Only the page on top leaves by a pop; a name that is not last stays listed.
    if (!name.isEmpty() && !m_record->paths.isEmpty() && m_record->paths.last() == name)
        m_record->paths.removeLast();
}

void MyNavigator::didReplace(const QString &newName, const QString &oldName)
{
    if (newName.isEmpty() || oldName.isEmpty() || m_record->paths.isEmpty())
        return;
    if (m_record->paths.last() == oldName)
        m_record->paths.last() = newName;
}

void MyNavigator::didRemove(const QString &name)
{
    if (name.isEmpty() || m_record->paths.isEmpty())
        return;
    const qsizetype at = m_record->paths.indexOf(name);
    if (at >= 0)
        m_record->paths.removeAt(at);
}

bool MyNavigator::current(const NavEntry *entry) const
{
    return entry && entry->recordGeneration() == m_record->generation;
}

void MyNavigator::attach(Navigator *navigator)
{
    connect(navigator, &Navigator::didPush, this, [this](NavEntry *entry, NavEntry *) {
        entry->setRecordGeneration(m_record->generation);
        didPush(entry->name());
    });
    connect(navigator, &Navigator::didPop, this, [this](NavEntry *entry, NavEntry *) {
        if (current(entry))
            didPop(entry->name());
    });
    connect(navigator, &Navigator::didReplace, this, [this](NavEntry *newEntry, NavEntry *oldEntry) {
        newEntry->setRecordGeneration(m_record->generation);
        if (current(oldEntry))
            didReplace(newEntry->name(), oldEntry->name());
    });
    connect(navigator, &Navigator::didRemove, this, [this](NavEntry *entry) {
        if (current(entry))
            didRemove(entry->name());
    });
}

void MyNavigator::forget(NavEntry *entry)
{
    if (current(entry))
        didRemove(entry->name());
}
