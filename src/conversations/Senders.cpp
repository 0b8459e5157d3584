/*
 * Keeps one live object per sender id, filled from Global's chat users. When Global reports a
 * changed user, an object already made for that id reads its entry again and signals only what
 * differs.
 */
#include "conversations/Senders_p.h"

#include "core/Global.h"

#include <QJSEngine>

namespace {

// A cached entry is the stored row of the user or of the group member; both read as a user.
void read(SenderInfo *object)
{
    const UserInfo user = Global::instance()->chatUser(object->userId());
    object->set(user.name, user.avatar);
}

} // namespace

SenderInfo::SenderInfo(QString userId, QObject *parent) : QObject(parent), m_userId(std::move(userId)) {}

void SenderInfo::set(const QString &name, const QString &avatar)
{
    if (name != m_name) {
        m_name = name;
        emit nameChanged();
    }
    if (avatar != m_avatar) {
        m_avatar = avatar;
        emit avatarChanged();
    }
}

Senders::Senders(QObject *parent) : QObject(parent)
{
    connect(Global::instance(), &Global::chatUserChanged, this, [this](const QString &userId) {
        // value() adds no entry, so changes of users nobody asked for leave the table alone.
        if (SenderInfo *object = m_objects.value(userId))
            read(object);
    });
}

Senders *Senders::instance()
{
    static Senders *const self = new Senders;
    return self;
}

SenderInfo *Senders::of(const QString &userId)
{
    if (userId.isEmpty())
        return nullptr;
    // A reference into the table: assigning to it below stores the new object.
    SenderInfo *&object = m_objects[userId];
    if (!object) {
        object = new SenderInfo(userId, this);
        // The table keeps the pointer, so the QML engine must not collect the object.
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        read(object);
    }
    return object;
}
