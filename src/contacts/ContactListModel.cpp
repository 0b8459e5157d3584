/*
 * Turns a flat contact list into sorted, sectioned rows and, when a new list comes, tells views
 * just what differs. A name gives a sort key, the key a section letter and the letter a rank from
 * 0 to 26; rows are ordered by these, and the binary searches for sections and insert places rely
 * on that order. setContacts fills an empty model with one insert, otherwise removes, inserts,
 * updates or moves single rows, then refreshes the letters. The id-to-row map is rebuilt lazily,
 * so code that shifts rows must mark it stale.
 */
#include "contacts/ContactListModel_p.h"

#include "contacts/Pinyin_p.h"

#include <QJSEngine>
#include <QSet>

#include <algorithm>
#include <unordered_map>

namespace ContactGrouping {

QString sortKey(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("#");
    const QString key = Pinyin::initials(name);
    return key.isEmpty() ? QStringLiteral("#") : key;
}

QString initialOf(const QString &key)
{
    if (key.isEmpty())
        return QStringLiteral("#");
    // A surrogate pair is taken whole, as half of one is no character. Upper-casing can also
    // lengthen the text ("ß" gives "SS"), hence the size check below, which sends both cases to
    // "#".
    const QString first = key.left(key.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    if (first.size() == 1 && first.at(0) >= QLatin1Char('A') && first.at(0) <= QLatin1Char('Z'))
        return first;
    return QStringLiteral("#");
}

int sectionRank(const QString &initial)
{
    if (initial.size() == 1 && initial.at(0) >= QLatin1Char('A') && initial.at(0) <= QLatin1Char('Z'))
        return initial.at(0).unicode() - 'A';
    return 26;
}

} // namespace ContactGrouping

ContactListModel::ContactListModel(QObject *parent) : QAbstractListModel(parent) {}

ContactListModel *ContactListModel::instance()
{
    static ContactListModel *const self = new ContactListModel(nullptr);
    return self;
}

ContactListModel *ContactListModel::create(QQmlEngine *, QJSEngine *)
{
    ContactListModel *self = instance();
    // Without this the QML engine would own the singleton and delete it on shutdown, leaving
    // instance() with a dangling pointer.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &e = m_rows.at(index.row());
    switch (role) {
    case RecordRole:
        return QVariant::fromValue(e.record);
    case UserIdRole:
        // For a record without a user id this is the position key made in setContacts, not an
        // empty string.
        return e.id;
    case Qt::DisplayRole:
    case NameRole:
        return e.record.name;
    case AvatarRole:
        return e.record.avatar;
    case UsernameRole:
        return e.record.username;
    case UserNickRole:
        return e.record.userNick;
    case PhoneRole:
        return e.record.phone;
    case InitialRole:
        return e.initial;
    case SortKeyRole:
        return e.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactListModel::roleNames() const
{
    return {{RecordRole, "record"},     {UserIdRole, "userId"},     {NameRole, "name"},
            {AvatarRole, "avatar"},     {InitialRole, "initial"},   {SortKeyRole, "sortKey"},
            {UsernameRole, "username"}, {UserNickRole, "userNick"}, {PhoneRole, "phone"}};
}

int ContactListModel::rowOfLetter(const QString &letter) const
{
    const int rank = ContactGrouping::sectionRank(letter);
    // Rank 26 also comes back for text that is no section, such as "a" or "AB"; only a literal "#"
    // may look up the last section.
    if (rank == 26 && letter != QLatin1String("#"))
        return -1;
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), rank,
                                     [](const Entry &e, int r) { return e.rank < r; });
    // The search stops at the first row of this rank or a later one. With ranks 0, 0, 2, 26, "C"
    // finds row 2, while "B" (rank 1) also lands on row 2, whose rank differs, and gives -1.
    return it != m_rows.cend() && it->rank == rank ? int(it - m_rows.cbegin()) : -1;
}

QString ContactListModel::initialAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).initial : QString();
}

Contact ContactListModel::recordAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : Contact();
}

ContactListModel::Entry ContactListModel::makeEntry(const QString &id, const Contact &record)
{
    Entry e;
    e.id = id;
    e.record = record;
    e.key = ContactGrouping::sortKey(record.name);
    e.initial = ContactGrouping::initialOf(e.key);
    // Outside "A" to "Z" the key is "#" itself, as the section is.
    if (e.initial == QLatin1String("#"))
        e.key = QStringLiteral("#");
    e.rank = ContactGrouping::sectionRank(e.initial);
    return e;
}

bool ContactListModel::before(const Entry &a, const Entry &b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    // QString compares by UTF-16 code unit: upper case before lower case.
    if (const int c = a.key.compare(b.key); c != 0)
        return c < 0;
    // Ids are unique among the rows, so this tie-break makes the order total; in the "#" section,
    // where the keys are all equal, it alone decides.
    return a.id < b.id;
}

int ContactListModel::insertPosition(const Entry &e) const
{
    return int(std::lower_bound(m_rows.cbegin(), m_rows.cend(), e, before) - m_rows.cbegin());
}

void ContactListModel::setContacts(const QList<Contact> &contacts)
{
    if (contacts == m_contacts)
        return;
    m_contacts = contacts;
    // The id of each record (a record without one keys by position); the last record of
    // an id wins.
    const int n = int(contacts.size());
    QStringList ids;
    ids.reserve(n);
    std::unordered_map<QString, int> last;
    last.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QString id = contacts.at(i).userId;
        // Such a key follows the position, not the contact: a record without an id that shifts
        // from 2 to 3 in the list is matched with whatever row had key 3.
        if (id.isEmpty())
            id = QStringLiteral("\x01#") + QString::number(i);
        last[id] = i;
        ids << id;
    }
    const int before_ = int(m_rows.size());

    if (m_rows.isEmpty()) {
        if (n == 0) {
            emit contactsChanged();
            return;
        }
        QStringList names;
        names.reserve(n);
        for (const Contact &c : contacts)
            names << c.name;
        Pinyin::prefetch(names);
        QList<Entry> fresh;
        fresh.reserve(n);
        for (int i = 0; i < n; ++i)
            if (last.at(ids.at(i)) == i)
                fresh.append(makeEntry(ids.at(i), contacts.at(i)));
        std::sort(fresh.begin(), fresh.end(), before);
        beginInsertRows({}, 0, int(fresh.size()) - 1);
        m_rows = std::move(fresh);
        endInsertRows();
        m_rowOfStale = true;
    } else {
        // Going backwards keeps the indexes still to be visited valid after a removal.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            if (last.count(m_rows.at(i).id))
                continue;
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
            m_rowOfStale = true;
        }
        for (int i = 0; i < n; ++i) {
            const QString &id = ids.at(i);
            if (last.at(id) != i)
                continue;
            const Contact &record = contacts.at(i);
            const int at = rowOf(id);
            if (at >= 0 && m_rows.at(at).record == record)
                continue;
            Entry e = makeEntry(id, record);
            if (at < 0) {
                const int pos = insertPosition(e);
                beginInsertRows({}, pos, pos);
                m_rows.insert(pos, std::move(e));
                endInsertRows();
                m_rowOfStale = true;
                continue;
            }
            // The other rows are in order among themselves, even those not yet updated, so
            // comparing with the two neighbours is enough.
            const bool stays = (at == 0 || !before(e, m_rows.at(at - 1)))
                               && (at + 1 >= m_rows.size() || !before(m_rows.at(at + 1), e));
            if (stays) {
                m_rows[at] = std::move(e);
                emit dataChanged(index(at), index(at));
                continue;
            }
            // Move the one row to its place among the others, then report its new values.
            Entry old = m_rows.takeAt(at);
            const int pos = insertPosition(e);
            // The old row goes back because beginMoveRows must be called while the model still has
            // its old layout.
            m_rows.insert(at, std::move(old));
            // Qt counts the destination before the row is taken out, so a move down needs one
            // more: moving row 1 of 4 to the end gives pos 3 and destination 4. pos never equals
            // at here, which Qt would reject as no move.
            beginMoveRows({}, at, at, {}, pos >= at ? pos + 1 : pos);
            m_rows.removeAt(at);
            m_rows.insert(pos, std::move(e));
            endMoveRows();
            emit dataChanged(index(pos), index(pos));
            m_rowOfStale = true;
        }
    }
    updateLetters();
    if (m_rows.size() != before_)
        emit countChanged();
    emit contactsChanged();
}

int ContactListModel::rowOf(const QString &id)
{
    // An update in place keeps id and row, so it leaves the map valid; a run of unchanged contacts
    // shares one rebuild.
    if (m_rowOfStale) {
        m_rowOf.clear();
        m_rowOf.reserve(size_t(m_rows.size()));
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowOf.emplace(m_rows.at(i).id, i);
        m_rowOfStale = false;
    }
    const auto it = m_rowOf.find(id);
    return it == m_rowOf.end() ? -1 : it->second;
}

void ContactListModel::updateLetters()
{
    QStringList letters;
    // Comparing with the last letter suffices because sorted rows keep a section together: A, A,
    // C, # gives A, C, #.
    for (const Entry &e : std::as_const(m_rows))
        if (letters.isEmpty() || letters.constLast() != e.initial)
            letters << e.initial;
    if (letters == m_letters)
        return;
    m_letters = letters;
    emit indexLettersChanged();
}
