/*
 * Fetches the service's mini-programs and notices page by page and appends them to list models for
 * the view. QuickServiceList pages by the last item's data_id and numbers its reloads, so that a
 * reply from before a reload is dropped; NoticeList pages by number and lets one request run at a
 * time. Replies pass through replyList(), and mini-programs are turned into MiniApp values before
 * they reach a RecordListModel. Each coroutine holds a QPointer to its object and tests it after
 * the wait, since the object may be destroyed meanwhile.
 */
#include "account/services/ServiceLists_p.h"

#include "core/api/mp_api.h"
#include "core/api/notify_api.h"
#include "core/Log.h"

#include <QPointer>

#include <exception>
#include <source_location>

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The reply's "data" when it is a list; a reply without one is treated as a failure.
bool replyList(const api::Reply &reply, QVariantList *out)
{
    const QVariant &data = reply.data;
    // A QStringList is a variant type of its own, but toList() converts it as well. On failure
    // `out` is left untouched.
    if (data.typeId() != QMetaType::QVariantList && data.typeId() != QMetaType::QStringList)
        return false;
    *out = data.toList();
    return true;
}

QString textOf(const QVariant &v)
{
    // Numbers come out as text too: an id sent as 12 reads as "12".
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

} // namespace

// ---------------------------------------------------------------- MiniApp

MiniApp MiniApp::fromJson(const QVariantMap &item)
{
    MiniApp m;
    m.id = textOf(item.value(QStringLiteral("id")));
    m.dataId = textOf(item.value(QStringLiteral("data_id")));
    m.title = textOf(item.value(QStringLiteral("title")));
    m.name = textOf(item.value(QStringLiteral("name")));
    m.logo = textOf(item.value(QStringLiteral("logo")));
    m.desc = textOf(item.value(QStringLiteral("desc")));
    return m;
}

QVariantList MiniApp::listOf(const QVariantList &items)
{
    QVariantList list;
    list.reserve(items.size());
    // An item that is no map becomes a MiniApp with empty fields, so the result has as many
    // entries as the reply.
    for (const QVariant &item : items)
        list.append(QVariant::fromValue(fromJson(item.toMap())));
    return list;
}

// ---------------------------------------------------------------- RecordListModel

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows themselves have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != RecordRole)
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    return {{RecordRole, "record"}};
}

void RecordListModel::append(const QVariantList &records)
{
    // An empty range would give the call below a last row before its first.
    if (records.isEmpty())
        return;
    // The last row is inclusive: 10 records after 40 rows announce 40 to 49.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + records.size() - 1));
    m_rows.append(records);
    endInsertRows();
    emit countChanged();
}

void RecordListModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginRemoveRows({}, 0, int(m_rows.size() - 1));
    m_rows.clear();
    endRemoveRows();
    emit countChanged();
}

// ---------------------------------------------------------------- QuickServiceList

QuickServiceList::QuickServiceList(QObject *parent) : QObject(parent), m_followed(this) {}

QString QuickServiceList::link(const MiniApp &item)
{
    return QStringLiteral("#mp://") + item.title + QLatin1Char('/') + item.id;
}

void QuickServiceList::start()
{
    // Neither task is awaited: each runs to its request and returns, so both requests are under
    // way together.
    loadCommonly();
    reload();
}

QCoro::Task<void> QuickServiceList::loadCommonly()
{
    QPointer<QuickServiceList> self(this);
    api::Reply reply;
    try {
        reply = co_await api::getMyAppCommonly();
    } catch (const std::exception &) {
        // A failed request keeps the strip as it was.
        co_return;
    }
    if (!self)
        co_return;
    QVariantList list;
    replyList(reply, &list);
    m_commonly = MiniApp::listOf(list);
    emit commonlyChanged();
}

QCoro::Task<void> QuickServiceList::reload()
{
    QPointer<QuickServiceList> self(this);
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    // A reload outdates every page still on its way.
    const quint64 generation = ++m_generation;
    co_await fetchPage(QStringLiteral("0"), generation);
    // A newer reload has taken over, and clearing m_loading is left to it.
    if (!self || generation != m_generation)
        co_return;
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

QCoro::Task<void> QuickServiceList::loadMore()
{
    // The empty check also guards constLast() below, which needs at least one row.
    if (m_busy || m_footer == NoMore || m_followed.count() == 0)
        co_return;
    const QString cursor = m_followed.rows().constLast().value<MiniApp>().dataId;
    // The page carries the current generation, so a reload started before its reply makes it
    // stale.
    co_await fetchPage(cursor, m_generation);
}

// The cursor is taken by value because the coroutine outlives the call; a reference could dangle
// after the wait.
QCoro::Task<void> QuickServiceList::fetchPage(QString cursor, quint64 generation)
{
    QPointer<QuickServiceList> self(this);
    const bool first = cursor == QLatin1String("0");
    m_cursor = cursor;
    emit cursorChanged();
    setBusy(true);
    setFooter(Loading);
    api::Reply reply;
    bool ok = true;
    try {
        reply = co_await api::getMyAppFavorite(cursor, kPageSize);
    } catch (const std::exception &e) {
        ok = false;
        qCWarning(lcServices).noquote() << QStringLiteral("mini-program page failed: ") + errorText(e);
    }
    // A stale reply must leave m_busy and the footer alone, as they now describe the newer
    // request.
    if (!self || generation != m_generation)
        co_return;
    setBusy(false);
    QVariantList page;
    if (!ok || !replyList(reply, &page)) {
        // Idle, not NoMore, so that loadMore() can try again; rows already shown stay.
        setFooter(Idle);
        co_return;
    }
    // Cleared only now that the new first page is here, so the old rows stay visible during a
    // reload.
    if (first)
        m_followed.clear();
    m_followed.append(MiniApp::listOf(page));
    // A full page of 40 may have a successor, 39 items mean the end. If the last page is exactly
    // full, one more request brings an empty page and sets NoMore.
    setFooter(page.size() > kPageSize - 1 ? Idle : NoMore);
}

void QuickServiceList::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void QuickServiceList::setFooter(Footer footer)
{
    if (m_footer == footer)
        return;
    m_footer = footer;
    emit footerChanged();
}

// ---------------------------------------------------------------- NoticeList

NoticeList::NoticeList(QObject *parent) : QObject(parent), m_notices(this)
{
    // hasMore() depends on the row count, so a count change must also refresh the paging
    // properties.
    connect(&m_notices, &RecordListModel::countChanged, this, &NoticeList::pagingChanged);
}

QCoro::Task<bool> NoticeList::load()
{
    if (m_busy)
        co_return false;
    co_return co_await fetch(m_page);
}

QCoro::Task<bool> NoticeList::loadNext()
{
    if (m_busy || !hasMore())
        co_return false;
    // m_page itself is not moved here: after a failed page 2 it is still 1, and the next call asks
    // for 2 again.
    co_return co_await fetch(m_page + 1);
}

QCoro::Task<bool> NoticeList::fetch(int page)
{
    QPointer<NoticeList> self(this);
    // Set before the first wait, so a second load() or loadNext() is turned away.
    m_busy = true;
    emit busyChanged();
    api::Reply reply;
    bool ok = true;
    try {
        reply = co_await api::getNotifyList(page, kPageSize, QString());
    } catch (const std::exception &e) {
        ok = false;
        qCWarning(lcServices).noquote() << QStringLiteral("notice page failed: ") + errorText(e);
    }
    if (!self)
        co_return false;
    m_busy = false;
    emit busyChanged();
    QVariantList records;
    if (!ok || !replyList(reply, &records))
        co_return false;
    // Both numbers are set before append(), whose countChanged makes the view read hasMore().
    m_page = page;
    // A last page that is not a number reads as 0, which makes hasMore() false.
    m_lastPage = reply.lastPage.toInt();
    m_notices.append(records);
    // An empty page makes append() return without a signal, so the paging change is announced here
    // as well.
    emit pagingChanged();
    co_return true;
}
