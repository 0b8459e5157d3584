#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "core/Profile.h"
#include "shell/SearchSequence.h"

#include <QCoroQmlTask>
#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;


namespace Contacts {

// The contacts pages for the router and the contact list model. Once, after
// AppRouter::setUp.
void install();

enum class Relation { Add, Delete, Block, Unblock };

// The relation change on the service, then the flags in a copy of the profile, merged into
// the user's open one-to-one chat. Empty when the service refused: the profile and the
// chat's info stay as they were. Blocking leaves is_friend as it was.
QCoro::Task<std::optional<Profile>> changeRelation(Profile profile, Relation relation);
// The profile after a saved remark form.
Profile applyRemark(Profile profile, const RemarkForm &form);
// The phone number as the profile shows it: the first "+86 " taken out.
QString shownPhone(const QString &phone);
// Only digits, "+", "-", spaces and parentheses, with at least one digit.
bool isDialable(const QString &phone);
// An http or https address with a host.
bool isWebAddress(const QString &text);
// The picker's candidates: the contacts and the one-to-one partners whose name holds the
// keyword, each user once (a contact's own record over the conversation's).
QCoro::Task<QVariantList> pickerCandidates(QString keyword);
// The contact search: every contact whose name or nickname holds the keyword; none for
// an empty keyword.
QCoro::Task<QVariantList> searchContacts(QString keyword);

// The account search on the service: true when it found a user, whose record then is
// Global.searchUser; otherwise Global.searchUser stays as it was.
QCoro::Task<bool> searchUser(QString keyword);

} // namespace Contacts

// The QML face of the contacts pages' work.
class ContactsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Contacts)
    QML_SINGLETON

public:
    static ContactsQml *create(QQmlEngine *, QJSEngine *);

    // The few fields a route or a list row knows of a user.
    Q_INVOKABLE Profile profileOf(const QString &userId, const QString &name = {}, const QString &avatar = {}) const;
    // Each completes with the new profile, or null when the service refused.
    Q_INVOKABLE QCoro::QmlTask changeRelation(const Profile &profile, const QString &relation);
    // The fetched profile (cached through FriendAction.updateUserInfo), or null.
    Q_INVOKABLE QCoro::QmlTask loadProfile(const QString &userId);
    // The form as the profile holds it now.
    Q_INVOKABLE RemarkForm remarkForm(const Profile &profile) const { return RemarkForm::of(profile); }
    // Completes with true once the remark is saved.
    Q_INVOKABLE QCoro::QmlTask saveRemark(const RemarkForm &form);
    Q_INVOKABLE Profile applyRemark(const Profile &profile, const RemarkForm &form) const
    {
        return Contacts::applyRemark(profile, form);
    }
    Q_INVOKABLE void cacheProfile(const Profile &profile);
    // The account search: true when a user was found (stored in Global.searchUser).
    Q_INVOKABLE QCoro::QmlTask searchUser(const QString &keyword);
    // The blocked users, or an empty list.
    Q_INVOKABLE QCoro::QmlTask blackList();
    Q_INVOKABLE QCoro::QmlTask pickerCandidates(const QString &keyword);
    // Under the page's sequence when given: undefined once a newer search has started.
    Q_INVOKABLE QCoro::QmlTask searchContacts(const QString &keyword, SearchSequence *sequence = nullptr);

    Q_INVOKABLE QString shownPhone(const QString &phone) const { return Contacts::shownPhone(phone); }
    Q_INVOKABLE bool isWebAddress(const QString &text) const { return Contacts::isWebAddress(text); }
    Q_INVOKABLE void showPhoneSheet(const QString &phone) const;
    Q_INVOKABLE void openHomepage(const QString &address) const;
    Q_INVOKABLE void copyText(const QString &text) const;
    Q_INVOKABLE void refreshList() const;

private:
    explicit ContactsQml(QObject *parent = nullptr) : QObject(parent) {}
};
