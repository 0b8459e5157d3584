#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Tells an asynchronous continuation in QML whether the object that started it still exists.
class ObjectGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by VymMenuSlot.watch")
    Q_PROPERTY(bool alive READ alive)

public:
    explicit ObjectGuard(QObject *watched, QObject *parent = nullptr) : QObject(parent), m_watched(watched) {}
    bool alive() const { return !m_watched.isNull(); }

private:
    QPointer<QObject> m_watched;
};
