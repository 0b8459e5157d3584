/*
 * Builds a searchable emoji table from compiled-in rows, keeps the list of recently used emoji,
 * and turns both into the cells of a picker grid. The table is indexed on first use and only read
 * afterwards; a row number in it is what the category lists, the search and the text lookup hand
 * out. A pick goes to the shared recent list, which stores itself as JSON through LocalStorage and
 * signals the change, and a picker showing the recents then rebuilds. A new category or keyword
 * leads to the same rebuild.
 */
#include "conversations/Emoji_p.h"

#include "conversations/EmojiData_p.h"
#include "core/LocalStorage.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kRecentKey = QStringLiteral("emoji_recent");

// The numbers in byCategory and byText are positions in all, so its order must not change once
// they are filled.
struct Index
{
    QList<EmojiTable::Emoji> all;
    QList<QList<int>> byCategory;
    QHash<QString, int> byText; // every emoji and every tone
};

const Index &index()
{
    static const Index built = [] {
        Index ix;
        ix.byCategory.resize(EmojiTable::CategoryCount);
        ix.all.reserve(emojidata::kRowCount);
        for (int i = 0; i < emojidata::kRowCount; ++i) {
            const emojidata::Row &r = emojidata::kRows[i];
            EmojiTable::Emoji e;
            e.text = QString::fromUtf8(emojidata::text(r.text));
            e.name = QString::fromUtf8(emojidata::text(r.name));
            e.category = EmojiTable::Category(r.category);
            for (int t = 0; t < r.toneCount; ++t)
                e.tones.append(QString::fromUtf8(emojidata::text(emojidata::kTones[r.toneStart + t])));
            ix.byText.insert(e.text, i);
            // A tone variant maps to the row of its base emoji, so a toned text still finds its
            // name.
            for (const QString &t : std::as_const(e.tones))
                ix.byText.insert(t, i);
            // Reads e before the move below empties it. Each pass appends one entry, so i is also
            // its position in all.
            ix.byCategory[e.category].append(i);
            ix.all.append(std::move(e));
        }
        return ix;
    }();
    return built;
}

} // namespace

const QList<EmojiTable::Emoji> &EmojiTable::all()
{
    return index().all;
}

QList<int> EmojiTable::inCategory(Category category)
{
    if (category < 0 || category >= CategoryCount)
        return {};
    return index().byCategory.at(category);
}

QList<int> EmojiTable::search(const QString &keyword)
{
    QList<int> found;
    const QString k = keyword.trimmed();
    // Every name contains the empty string, so a blank keyword would otherwise match the whole
    // table.
    if (k.isEmpty())
        return found;
    const auto &rows = all();
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).name.contains(k, Qt::CaseInsensitive))
            found.append(i);
    return found;
}

int EmojiTable::indexOf(const QString &text)
{
    return index().byText.value(text, -1);
}

EmojiRecent::EmojiRecent(QObject *parent) : QObject(parent)
{
    reload();
}

EmojiRecent *EmojiRecent::instance()
{
    static EmojiRecent *one = new EmojiRecent(QCoreApplication::instance());
    return one;
}

// Works on its own copy of the list. Pushing C onto A, B, C gives C, A, B; a new emoji on a full
// list drops the last, oldest one.
QStringList EmojiRecent::pushed(QStringList list, const QString &emoji, int max)
{
    if (emoji.isEmpty())
        return list;
    list.removeAll(emoji);
    list.prepend(emoji);
    if (list.size() > max)
        list.resize(max);
    return list;
}

void EmojiRecent::add(const QString &emoji)
{
    const QStringList next = pushed(m_list, emoji);
    // Picking the emoji that is already first changes nothing, so it costs no write and no signal.
    if (next == m_list)
        return;
    m_list = next;
    LocalStorage::save(kRecentKey,
                       QString::fromUtf8(
                           QJsonDocument(QJsonArray::fromStringList(m_list)).toJson(QJsonDocument::Compact)));
    emit changed();
}

void EmojiRecent::reload()
{
    QStringList list;
    // Text that does not parse gives a null document, whose array is empty, so the list ends up
    // empty.
    const QJsonDocument doc = QJsonDocument::fromJson(LocalStorage::get(kRecentKey).toString().toUtf8());
    for (const QJsonValue &v : doc.array())
        if (v.isString())
            list.append(v.toString());
    // A damaged or hand-edited value still gives a list by the same rules.
    QStringList clean;
    // Goes from oldest to newest because each push lands in front. A stored A, B, A becomes A,
    // then B, A, then A, B.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        clean = pushed(clean, *it);
    if (clean != m_list) {
        m_list = clean;
        emit changed();
    }
}

EmojiPicker::EmojiPicker(QObject *parent) : QAbstractListModel(parent)
{
    connect(EmojiRecent::instance(), &EmojiRecent::changed, this, [this] {
        if (m_category == EmojiTable::Recent && m_keyword.trimmed().isEmpty())
            rebuild();
    });
    rebuild();
}

void EmojiPicker::setCategory(int category)
{
    if (category < 0 || category >= EmojiTable::CategoryCount || category == m_category)
        return;
    m_category = category;
    emit categoryChanged();
    rebuild();
}

void EmojiPicker::setKeyword(const QString &keyword)
{
    if (keyword == m_keyword)
        return;
    m_keyword = keyword;
    emit keywordChanged();
    rebuild();
}

void EmojiPicker::pick(const QString &emoji)
{
    EmojiRecent::instance()->add(emoji);
}

QString EmojiPicker::textAt(int row) const
{
    return row >= 0 && row < m_cells.size() ? m_cells.at(row).text : QString();
}

// A non-blank keyword wins over the category. The cells are gathered first and swapped in between
// the reset calls, so views never see a half-filled list.
void EmojiPicker::rebuild()
{
    const int before = int(m_cells.size());
    QList<Cell> cells;
    const auto &table = EmojiTable::all();
    QList<int> rows;
    if (!m_keyword.trimmed().isEmpty()) {
        rows = EmojiTable::search(m_keyword);
    } else if (m_category == EmojiTable::Recent) {
        // Keeps the text as it was picked, tone included, while the row points at the base emoji.
        for (const QString &text : EmojiRecent::instance()->list())
            cells.append(Cell{text, EmojiTable::indexOf(text)});
    } else {
        rows = EmojiTable::inCategory(EmojiTable::Category(m_category));
    }
    for (int r : std::as_const(rows))
        cells.append(Cell{table.at(r).text, r});
    // A tab switch changes every cell: one reset, not a change per emoji.
    beginResetModel();
    m_cells = std::move(cells);
    endResetModel();
    // Comes after the swap, so a listener that reads count gets the new value.
    if (before != m_cells.size())
        emit countChanged();
}

int EmojiPicker::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant EmojiPicker::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cells.size())
        return {};
    const Cell &cell = m_cells.at(index.row());
    const auto &table = EmojiTable::all();
    switch (role) {
    case TextRole:
        return cell.text;
    case NameRole:
        // A recent emoji unknown to the table has row -1, which must not reach table.at.
        return cell.row >= 0 ? table.at(cell.row).name : QString();
    case TonesRole:
        // A recent emoji with a tone already chosen offers no tones of its own.
        return cell.row >= 0 && table.at(cell.row).text == cell.text ? table.at(cell.row).tones : QStringList();
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiPicker::roleNames() const
{
    return {{TextRole, "emoji"}, {NameRole, "name"}, {TonesRole, "tones"}};
}
