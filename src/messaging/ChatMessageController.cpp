/*
 * Holds the select state in one lazily created object; handles keep nothing of it themselves and
 * pass reads and writes through. A change makes that object emit, and each subscribed handle then
 * emits its own signal and runs the shared callbacks, so a callback runs once per subscribed
 * handle for a single change. Callbacks and their owners sit in two parallel lists that must be
 * brought to equal length before either is used by index.
 */
#include "messaging/ChatMessageController_p.h"

#include "messaging/ChatLogic.h"
#include "core/Localization.h"
#include "core/UI.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The two shared observables; every subscribed handle hears each change.
class SelectState : public QObject
{
    Q_OBJECT

public:
    bool open = false;
    QString uuid;
    bool selected = false;
    QList<std::function<void()>> callbacks;
    // In step with callbacks: the handle that registered each one (none: unowned).
    QList<QPointer<ChatMessageController>> owners;
    // Set by setDeleteAction. While it is false, as when onDelete was assigned directly, any
    // handle's clearListener drops the action.
    bool ownedDelete = false;
    QPointer<ChatMessageController> deleteOwner;
    ChatMessageController::SheetPresenter presenter;

    void setOpen(bool value)
    {
        // Closing a mode that is already closed emits nothing, so the callbacks don't run.
        if (open == value)
            return;
        open = value;
        emit openChanged();
    }
    void setItem(const QString &id, bool on)
    {
        // No comparison here, unlike setOpen: ticking the same uuid twice is two events.
        uuid = id;
        selected = on;
        emit itemChanged();
    }

signals:
    void openChanged();
    void itemChanged();
};

SelectState *shared()
{
    static QPointer<SelectState> s;
    if (!s)
        s = new SelectState;
    return s;
}

} // namespace

std::function<void()> ChatMessageController::onDelete;

ChatMessageController::ChatMessageController(QObject *parent) : QObject(parent)
{
    SelectState *s = shared();
    connect(s, &SelectState::openChanged, this, [this] {
        emit selectEnabledChanged();
        notifyListeners();
    });
    connect(s, &SelectState::itemChanged, this, [this] {
        emit selectedItemChanged();
        notifyListeners();
    });
    m_subscribed = true;
}

ChatMessageController::~ChatMessageController() = default;

void ChatMessageController::openSelectControl()
{
    shared()->setOpen(true);
}

void ChatMessageController::closeSelectControl()
{
    shared()->setOpen(false);
}

bool ChatMessageController::selectEnabled() const
{
    return shared()->open;
}

void ChatMessageController::select(const QString &uuid)
{
    shared()->setItem(uuid, true);
}

void ChatMessageController::cancelSelect(const QString &uuid)
{
    shared()->setItem(uuid, false);
}

void ChatMessageController::clearSelect()
{
    shared()->setItem(QString(), false);
}

QString ChatMessageController::selectedUuid() const
{
    return shared()->uuid;
}

bool ChatMessageController::selected() const
{
    return shared()->selected;
}

void ChatMessageController::notifyListeners()
{
    // A callback may add or clear callbacks: run the list as it was.
    const auto callbacks = shared()->callbacks;
    for (const auto &callback : callbacks) {
        if (callback)
            callback();
    }
}

void ChatMessageController::doDelete()
{
    ActionSheetItem entry;
    entry.title = lg(QStringLiteral("Confirm delete"));
    // Captures nothing, so the action is looked up when the entry is tapped, not when the sheet
    // opens.
    entry.onTap = [] {
        // The local copy keeps the function alive if the action replaces or clears onDelete while
        // it runs.
        if (const auto action = onDelete)
            action();
        shared()->setOpen(false);
    };
    const QList<ActionSheetItem> items{entry};
    if (shared()->presenter) {
        shared()->presenter(items);
        return;
    }
    UI::showActionSheet(items);
}

void ChatMessageController::clearListener()
{
    SelectState *s = shared();
    // Done before disconnecting, so this handle still passes the closing on to the callbacks.
    s->setOpen(false);
    if (m_subscribed) {
        disconnect(s, nullptr, this, nullptr);
        m_subscribed = false;
    }
    // Callbacks appended through listeners() have no owner entry. Padding adds null ones: three
    // callbacks with one owner gain two nulls, which count as unowned below.
    s->owners.resize(s->callbacks.size());
    // Runs backwards so that a removal doesn't shift the entries still to be visited.
    for (qsizetype i = s->callbacks.size() - 1; i >= 0; --i) {
        const ChatMessageController *owner = s->owners.at(i);
        // The pointer is also null once its handle is destroyed, so leftovers of dead handles go
        // too.
        if (!owner || owner == this) {
            s->callbacks.removeAt(i);
            s->owners.removeAt(i);
        }
    }
    if (!s->ownedDelete || !s->deleteOwner || s->deleteOwner == this) {
        onDelete = nullptr;
        s->ownedDelete = false;
    }
}

void ChatMessageController::addListener(std::function<void()> callback)
{
    SelectState *s = shared();
    // Without this, a callback appended earlier through listeners() would be paired with this
    // handle.
    s->owners.resize(s->callbacks.size());
    s->callbacks.append(std::move(callback));
    s->owners.append(this);
}

void ChatMessageController::setDeleteAction(std::function<void()> action)
{
    onDelete = std::move(action);
    shared()->ownedDelete = true;
    shared()->deleteOwner = this;
}

void ChatMessageController::setDeleteChat(const QString &chatKey)
{
    setDeleteAction([chatKey] {
        // The key is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, while captures would die with this lambda object at the first suspension.
        auto run = [](QString key) -> QCoro::Task<> {
            // Nobody awaits the task, so a failure has to be caught and logged here.
            try {
                co_await ChatLogic::deleteSelectedMessage(key);
            } catch (const std::exception &e) {
                qWarning("deleting the selected messages failed: %s", e.what());
            }
        };
        run(chatKey);
    });
}

QList<std::function<void()>> &ChatMessageController::listeners()
{
    return shared()->callbacks;
}

void ChatMessageController::setSheetPresenter(SheetPresenter presenter)
{
    shared()->presenter = std::move(presenter);
}

void ChatMessageController::resetForTest()
{
    SelectState *s = shared();
    // Fields are written directly, so no signal is emitted and no callback runs.
    s->open = false;
    s->uuid.clear();
    s->selected = false;
    s->callbacks.clear();
    s->owners.clear();
    s->ownedDelete = false;
    s->presenter = nullptr;
    onDelete = nullptr;
}

#include "ChatMessageController.moc"
