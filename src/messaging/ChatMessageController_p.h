#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

struct ActionSheetItem;

// A handle on the one process-wide multi-select state of the chat page: select mode,
// the last select event (a message's uuid, or empty after clearSelect, and whether it
// was ticked or unticked), a shared list of
// callbacks and one delete action. Whichever handle a view holds, the state is the same.
class ChatMessageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool selectEnabled READ selectEnabled NOTIFY selectEnabledChanged)
    Q_PROPERTY(QString selectedUuid READ selectedUuid NOTIFY selectedItemChanged)
    Q_PROPERTY(bool selected READ selected NOTIFY selectedItemChanged)

public:
    // Subscribes this handle to both shared observables.
    explicit ChatMessageController(QObject *parent = nullptr);
    ~ChatMessageController() override;

    Q_INVOKABLE void openSelectControl();
    Q_INVOKABLE void closeSelectControl();
    bool selectEnabled() const;
    Q_INVOKABLE void select(const QString &uuid);
    Q_INVOKABLE void cancelSelect(const QString &uuid);
    Q_INVOKABLE void clearSelect();
    QString selectedUuid() const;
    bool selected() const;
    // Runs every shared callback in the order they were added.
    Q_INVOKABLE void notifyListeners();
    // The bottom sheet "Confirm delete" / "Cancel".
    Q_INVOKABLE void doDelete();
    // Select mode off and this handle unsubscribed; the callbacks and the delete action
    // this handle registered go, and so do those registered without a handle. What another
    // page's handle registered stays: a page that replaces another keeps its own.
    Q_INVOKABLE void clearListener();
    // A callback that belongs to this handle.
    void addListener(std::function<void()> callback);
    // The delete action, owned by this handle.
    void setDeleteAction(std::function<void()> action);
    // The delete action removes the ticked messages of this open chat.
    Q_INVOKABLE void setDeleteChat(const QString &chatKey);

    // The shared callback list; callers append to it directly.
    static QList<std::function<void()>> &listeners();
    // Run when the user confirms deletion; select mode goes off right after it starts.
    static std::function<void()> onDelete;
    // How the delete sheet is shown (default UI::showActionSheet); tests replace it.
    using SheetPresenter = std::function<void(QList<ActionSheetItem> items)>;
    static void setSheetPresenter(SheetPresenter presenter);

    // Tests: back to the initial state.
    static void resetForTest();

signals:
    void selectEnabledChanged();
    void selectedItemChanged();

private:
    bool m_subscribed = false;
};
