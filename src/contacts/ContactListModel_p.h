#pragma once

#include "messaging/db/Records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <unordered_map>

class QQmlEngine;
class QJSEngine;

// Grouping of contacts by the first letter of their pinyin initials.
namespace ContactGrouping {

// The sort key of a name: its pinyin initials; "#" for an empty name.
QString sortKey(const QString &name);
// The section of a sort key: its first character upper-cased when that is "A" to "Z",
// else "#".
QString initialOf(const QString &key);
// "A" = 0 ... "Z" = 25, "#" = 26.
int sectionRank(const QString &initial);

} // namespace ContactGrouping

// The contact list of the contacts tab: one row per contact, sorted by section ("A" to
// "Z", then "#") and sort key in code-unit order, so a ListView draws the sections from
// the "initial" role. Follows the published contacts row by row: a changed contact
// updates or moves its one row, a new one is inserted, a gone one removed; nothing is
// rebuilt. The process instance holds the signed-in user's contacts.
class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList indexLetters READ indexLetters NOTIFY indexLettersChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        UserIdRole,
        NameRole,
        AvatarRole,
        InitialRole,
        SortKeyRole,
        UsernameRole,
        UserNickRole,
        PhoneRole
    };

    // No default argument: QML must take the process instance from create().
    explicit ContactListModel(QObject *parent);
    static ContactListModel *instance();
    static ContactListModel *create(QQmlEngine *, QJSEngine *);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The letters that have contacts, in section order.
    QStringList indexLetters() const { return m_letters; }
    // The first row of a letter's section; -1 when it has none.
    Q_INVOKABLE int rowOfLetter(const QString &letter) const;
    Q_INVOKABLE QString initialAt(int row) const;
    // An empty contact outside the list.
    Q_INVOKABLE Contact recordAt(int row) const;
    // The row of a contact by user id; -1 when not listed.
    Q_INVOKABLE int rowOfUser(const QString &id) { return rowOf(id); }

    // Takes a new contact list and changes only the rows that differ.
    void setContacts(const QList<Contact> &contacts);
    // The list as last given, in its order.
    QList<Contact> contacts() const { return m_contacts; }

signals:
    void indexLettersChanged();
    void countChanged();
    // setContacts took a list that differs from the last one.
    void contactsChanged();

private:
    struct Entry
    {
        QString id;
        QString initial;
        QString key;
        int rank = 0;
        Contact record;
    };
    static Entry makeEntry(const QString &id, const Contact &record);
    static bool before(const Entry &a, const Entry &b);
    int insertPosition(const Entry &e) const;
    void updateLetters();

    // The row of an id, rebuilt after rows were inserted, removed or moved.
    int rowOf(const QString &id);

    QList<Entry> m_rows;
    std::unordered_map<QString, int> m_rowOf;
    bool m_rowOfStale = true;
    QStringList m_letters;
    QList<Contact> m_contacts;
};
