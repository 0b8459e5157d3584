#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The observable info of one open conversation (title, avatar, switches, the peer's
// profile). Every write notifies, also when the map is unchanged: listeners re-read it.
class ChatInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ChatLogic")
    Q_PROPERTY(QVariantMap value READ value NOTIFY valueChanged)

public:
    explicit ChatInfo(QVariantMap value = {}, bool detached = false, QObject *parent = nullptr)
        : QObject(parent), m_value(std::move(value)), m_detached(detached)
    {
    }

    QVariantMap value() const { return m_value; }
    // Writes to the info of a conversation that is not open are lost.
    void setValue(const QVariantMap &value)
    {
        if (m_detached)
            return;
        m_value = value;
        emit valueChanged();
    }
    bool isDetached() const { return m_detached; }

signals:
    void valueChanged();

private:
    QVariantMap m_value;
    bool m_detached;
};

// The scroll position of a chat's message list, a reversed list whose offset 0 is the
// newest end. The list view writes `offset` and counts itself in `attachedViews`; the
// engine asks it to scroll through animateTo.
class ChatScrollController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(int attachedViews READ attachedViews WRITE setAttachedViews NOTIFY attachedViewsChanged)

public:
    using QObject::QObject;

    qreal offset() const { return m_offset; }
    void setOffset(qreal offset)
    {
        if (qFuzzyCompare(offset + 1, m_offset + 1))
            return;
        m_offset = offset;
        emit offsetChanged();
    }
    int attachedViews() const { return m_attached; }
    void setAttachedViews(int count)
    {
        if (count == m_attached)
            return;
        m_attached = count;
        emit attachedViewsChanged();
    }
    // The view animates to the offset over the duration, with an ease curve.
    Q_INVOKABLE void animateTo(qreal offset, int durationMs) { emit animateRequested(offset, durationMs); }

signals:
    void offsetChanged();
    void attachedViewsChanged();
    void animateRequested(qreal offset, int durationMs);

private:
    qreal m_offset = 0;
    int m_attached = 0;
};
