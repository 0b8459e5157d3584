/*
 * Turns the partly known facts of a chat into plain fields with defaults, and announces the
 * differences when the facts change. setFacts stores the new facts, has read() derive a fresh set
 * of fields and compares it with the previous set, one signal per field.
 */
#include "messaging/ChatInfo.h"

// The members are initialised in the order the class declares them: m_facts has to stay first,
// since read() and chat() use it.
ChatInfo::ChatInfo(ChatFacts facts, bool detached, QObject *parent)
    : QObject(parent), m_facts(std::move(facts)), m_fields(read()), m_chat(m_facts.chat()), m_detached(detached)
{
}

ChatInfo::Fields ChatInfo::read() const
{
    const ChatFacts &v = m_facts;
    Fields f;
    f.uuid = v.uuid.value_or(QString());
    f.title = v.title.value_or(QString());
    f.name = v.name.value_or(QString());
    f.avatar = v.avatar.value_or(QString());
    f.bio = v.bio.value_or(QString());
    f.memberCount = v.memberCount.value_or(0);
    f.group = v.isGroup();
    // The flags are unknown until the profile has come: a stranger is known to be neither.
    f.stranger = v.isFriend == false && v.isBlack == false;
    f.showNick = v.showNick.value_or(false);
    // An unset flag does not equal true, so an unknown role grants nothing here, but below it
    // leaves a member of a stopped group silenced.
    f.canOpenProfiles = v.isCreator == true || v.isAdmin == true || v.canAddFriend == true;
    f.silenced = f.group && v.isCreator != true && v.isAdmin != true && v.stopChat == true;
    f.admin = v.isAdmin == true;
    return f;
}

void ChatInfo::setFacts(const ChatFacts &facts)
{
    if (m_detached || facts == m_facts)
        return;
    m_facts = facts;
    // All fields are replaced before the first signal, so a handler of one signal already reads
    // the new value of the others.
    const Fields before = std::exchange(m_fields, read());
    const Conversation chat = m_facts.chat();
    if (!(chat == m_chat)) {
        m_chat = chat;
        emit chatChanged();
    }
    if (before.uuid != m_fields.uuid)
        emit uuidChanged();
    if (before.title != m_fields.title)
        emit titleChanged();
    if (before.name != m_fields.name)
        emit nameChanged();
    if (before.avatar != m_fields.avatar)
        emit avatarChanged();
    if (before.bio != m_fields.bio)
        emit bioChanged();
    if (before.memberCount != m_fields.memberCount)
        emit memberCountChanged();
    if (before.group != m_fields.group)
        emit groupChanged();
    if (before.stranger != m_fields.stranger)
        emit strangerChanged();
    if (before.showNick != m_fields.showNick)
        emit showNickChanged();
    if (before.canOpenProfiles != m_fields.canOpenProfiles)
        emit canOpenProfilesChanged();
    if (before.silenced != m_fields.silenced)
        emit silencedChanged();
    // Comes last, and also when the facts differ in something no field shows.
    emit changed();
}
