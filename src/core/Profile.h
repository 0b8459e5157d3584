#pragma once

// Another user's profile as the profile page shows it (a fetched or found record, or the
// few fields a route carries), and the remark form that page saves. Both convert from
// and to the service's JSON here and nowhere else.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Profile
{
    Q_GADGET
    QML_VALUE_TYPE(profile)
    Q_PROPERTY(QString id MEMBER id)
    // The same id under the name the contacts and routes use.
    Q_PROPERTY(QString user_id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString user_nick MEMBER userNick)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString remark_phone MEMBER remarkPhone)
    Q_PROPERTY(QString remark MEMBER remark)
    Q_PROPERTY(QString tag MEMBER tag)
    Q_PROPERTY(QString homepage MEMBER homepage)
    Q_PROPERTY(QString bio MEMBER bio)
    // Null while unknown (a route's record, a search hit), else true or false.
    Q_PROPERTY(QVariant is_friend READ friendFlag WRITE setFriendFlag)
    Q_PROPERTY(QVariant is_black READ blackFlag WRITE setBlackFlag)
    Q_PROPERTY(QVariant is_top READ topFlag)
    Q_PROPERTY(QVariant remind READ remindFlag)

public:
    // Each is null when the record has no such field, empty when it is empty.
    QString id;
    QString name;
    QString userNick;
    QString username;
    QString avatar;
    QString phone;
    QString remarkPhone;
    QString remark;
    QString tag;
    QString homepage;
    QString bio;
    std::optional<bool> isFriend;
    std::optional<bool> isBlack;
    std::optional<bool> isTop;
    std::optional<bool> remind;

    QVariant friendFlag() const { return flagValue(isFriend); }
    QVariant blackFlag() const { return flagValue(isBlack); }
    QVariant topFlag() const { return flagValue(isTop); }
    QVariant remindFlag() const { return flagValue(remind); }
    void setFriendFlag(const QVariant &v) { isFriend = flagOf(v); }
    void setBlackFlag(const QVariant &v) { isBlack = flagOf(v); }

    bool isEmpty() const { return *this == Profile(); }

    // A record of a reply, a route or a cached user: "user_id", else "id".
    static Profile fromJson(const QVariantMap &item);
    // The known fields under the reply's names, the id under both "id" and "user_id":
    // what the user cache takes.
    Q_INVOKABLE QVariantMap toJson() const;

    bool operator==(const Profile &other) const = default;

private:
    static QVariant flagValue(const std::optional<bool> &flag) { return flag ? QVariant(*flag) : QVariant(); }
    static std::optional<bool> flagOf(const QVariant &v);
};

// The remark form: the remark name, noted phone, tag and description for one user.
class RemarkForm
{
    Q_GADGET
    QML_VALUE_TYPE(remarkForm)
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString tag MEMBER tag)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString remark MEMBER remark)

public:
    QString userId;
    QString name;
    QString tag;
    QString phone;
    QString remark;

    // The form as the profile holds it now.
    static RemarkForm of(const Profile &profile);
    // Every field, in the order the service takes them, a null text as null.
    QVariantMap toFields() const;

    bool operator==(const RemarkForm &other) const = default;
};

Q_DECLARE_METATYPE(Profile)
Q_DECLARE_METATYPE(RemarkForm)
