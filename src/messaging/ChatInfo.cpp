#include "messaging/ChatInfo.h"

#include "messaging/ChatKey.h"
#include "core/SharedRules.h"

ChatInfo::ChatInfo(QVariantMap value, bool detached, QObject *parent)
    : QObject(parent), m_value(std::move(value)), m_fields(read()), m_chat(Conversation::named(m_value)),
      m_detached(detached)
{
}

ChatInfo::Fields ChatInfo::read() const
{
    const QVariantMap &value = m_value;
    // Only a boolean answer counts: the flags are missing until the profile has come.
    const auto isBool = [&](const QString &key, bool wanted) {
        const QVariant v = value.value(key);
        return v.typeId() == QMetaType::Bool && v.toBool() == wanted;
    };
    const auto text = [&](const QString &key) {
        const QVariant v = value.value(key);
        return v.isNull() ? QString() : v.toString();
    };
    Fields f;
    f.uuid = text(QStringLiteral("uuid"));
    f.title = text(QStringLiteral("title"));
    f.name = text(QStringLiteral("name"));
    f.avatar = text(QStringLiteral("avatar"));
    f.bio = text(QStringLiteral("bio"));
    f.memberCount = value.value(QStringLiteral("member_count")).toInt();
    f.group = ChatKey::isGroup(value);
    f.stranger = isBool(QStringLiteral("is_friend"), false) && isBool(QStringLiteral("is_black"), false);
    f.showNick = text(QStringLiteral("show_nick")) == QLatin1String("true");
    f.canOpenProfiles = isBool(QStringLiteral("is_creator"), true) || isBool(QStringLiteral("is_admin"), true)
                        || isBool(QStringLiteral("can_add_friend"), true);
    f.silenced = f.group && !isBool(QStringLiteral("is_creator"), true) && !isBool(QStringLiteral("is_admin"), true)
                 && isBool(QStringLiteral("stop_chat"), true);
    f.admin = core::isTrue(value.value(QStringLiteral("is_admin")));
    return f;
}

void ChatInfo::setValue(const QVariantMap &value)
{
    if (m_detached || value == m_value)
        return;
    m_value = value;
    const Fields before = std::exchange(m_fields, read());
    const Conversation chat = Conversation::named(m_value);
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
    emit changed();
}
