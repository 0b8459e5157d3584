/*
 * Translates finished English texts into Chinese by looking them up, so the English wording itself
 * is the key. The pairs in a static table are sorted, on the first Chinese request, into a hash of
 * fixed texts and a list of regular expressions for texts with numbered slots. say() tries the
 * hash, then the patterns, and falls back to the English it was given. isChinese() reduces a
 * language header to the flag that say() takes.
 */
#include "ServiceTexts.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

namespace Service::Texts {

namespace {

// Both pointers refer to null-terminated UTF-16 literals, which live as long as the program, so
// the table can be constexpr and nothing here owns memory.
struct Entry
{
    const char16_t *english;
    const char16_t *chinese;
};

// The English side must equal the text given to say() exactly, case and punctuation included; a
// reworded message without a matching change here comes out in English. Each slot digit used in
// the Chinese must also stand in the English, or nothing is filled in there.
constexpr Entry kEntries[] = {
    // Settings.
    {u"New message notification", u"新消息通知"},
    {u"Show new messages in the app", u"在应用内显示新消息"},
    {u"New message reminder", u"新消息提醒"},
    {u"Sound", u"声音"},
    {u"Vibrate", u"振动"},
    {u"Privacy", u"隐私"},
    {u"Verify me when adding me as a friend", u"加我为好友时需要验证"},
    {u"Find me by phone number", u"通过手机号找到我"},
    {u"On", u"已开启"},
    {u"Off", u"已关闭"},
    // Notices.
    {u"New contact", u"新联系人"},
    {u"%1 (%2) added you to their contacts.", u"%1（%2）已将你添加为联系人。"},
    // Replies.
    {u"ok", u"成功"},
    {u"A group can have at most %1 members", u"一个群最多可有%1名成员"},
    {u"Account removed", u"账号已注销"},
    {u"Added", u"已添加"},
    {u"Added to the blacklist", u"已加入黑名单"},
    {u"Already in your contacts", u"已在你的联系人中"},
    {u"Deleted", u"已删除"},
    {u"Forbidden", u"无权操作"},
    {u"Incorrect account or password", u"账号或密码错误"},
    {u"Incorrect password", u"密码错误"},
    {u"Internal error", u"服务内部错误"},
    {u"Invited", u"已邀请"},
    {u"Joined", u"已加入"},
    {u"Joining this group needs an administrator's approval", u"加入此群需要管理员同意"},
    {u"Logged out", u"已退出登录"},
    {u"Login successful", u"登录成功"},
    {u"No user found", u"未找到用户"},
    {u"Not a member of this group", u"不是此群成员"},
    {u"Only the creator can mute an administrator", u"只有群主可以禁言管理员"},
    {u"Only the creator can remove an administrator", u"只有群主可以移除管理员"},
    {u"Only the group's administrators can invite", u"只有群管理员可以邀请"},
    {u"Only your contacts can be added to a group", u"只能把你的联系人加入群聊"},
    {u"Only your contacts can be invited", u"只能邀请你的联系人"},
    {u"Password changed", u"密码已修改"},
    {u"Password reset successful", u"密码重置成功"},
    {u"Phone bound", u"手机号已绑定"},
    {u"Please choose a file", u"请选择文件"},
    {u"Please choose whom to invite", u"请选择要邀请的人"},
    {u"Please choose whom to remove", u"请选择要移除的人"},
    {u"Please enter a group name", u"请输入群名称"},
    {u"Please enter a name", u"请输入名字"},
    {u"Please enter a valid phone number", u"请输入有效的手机号"},
    {u"Please enter an account or phone number", u"请输入账号或手机号"},
    {u"Please log in again", u"请重新登录"},
    {u"Please set a password first", u"请先设置密码"},
    {u"Please upload the avatar again", u"请重新上传头像"},
    {u"Please wait a minute before asking for another code", u"请等待一分钟后再获取验证码"},
    {u"Removed", u"已移除"},
    {u"Removed from the blacklist", u"已移出黑名单"},
    {u"Saved", u"已保存"},
    {u"That is your own account", u"这是你自己的账号"},
    {u"The SMS code is wrong or has expired", u"验证码错误或已过期"},
    {u"The code has been sent", u"验证码已发送"},
    {u"The creator cannot be removed", u"群主不能被移除"},
    {u"The creator cannot leave the group; dissolve it instead", u"群主不能退出群聊，请解散群聊"},
    {u"The description can have at most %1 characters", u"描述最多%1个字"},
    {u"The device is not signed in", u"该设备未登录"},
    {u"The file is too large (at most %1 bytes)", u"文件过大（最多%1字节）"},
    {u"The file must be an image", u"文件必须是图片"},
    {u"The form could not be read, please update the app", u"无法读取表单，请更新应用"},
    {u"The group is dissolved", u"此群已解散"},
    {u"The group name can have at most %1 characters", u"群名称最多%1个字"},
    {u"The image is too large", u"图片过大"},
    {u"The login form could not be read, please update the app", u"无法读取登录表单，请更新应用"},
    {u"The name can have at most %1 characters", u"名字最多%1个字"},
    {u"The nickname can have at most %1 characters", u"昵称最多%1个字"},
    {u"The old password is incorrect", u"旧密码错误"},
    {u"The password must have 6 to 64 characters", u"密码须为6到64个字符"},
    {u"The remark name can have at most %1 characters", u"备注名最多%1个字"},
    {u"The tag can have at most %1 characters", u"标签最多%1个字"},
    {u"The two passwords differ", u"两次输入的密码不一致"},
    {u"They are members already", u"他们已是群成员"},
    {u"This does not apply to the group's creator", u"不适用于群主"},
    {u"This group is full", u"此群已满"},
    {u"This is the latest version", u"已是最新版本"},
    {u"This number is already bound to your account", u"此号码已绑定到你的账号"},
    {u"This phone number is already registered", u"此手机号已注册"},
    {u"This phone number is not registered", u"此手机号未注册"},
    {u"This user cannot be added", u"无法添加此用户"},
    {u"This user is not in your contacts", u"此用户不在你的联系人中"},
    {u"Unknown setting", u"未知设置"},
    {u"Use Logout to sign this device out", u"请使用退出登录退出本设备"},
    {u"User not found", u"用户不存在"},
    {u"You are a member already", u"你已是群成员"},
    {u"You cannot mute yourself", u"不能禁言自己"},
    {u"You left the group", u"你已退出群聊"},
};

// The expression has groups named v1, v2 and so on, while the Chinese keeps its raw %1, %2 until
// say() fills them.
struct Pattern
{
    QRegularExpression english;
    QString chinese;
};

struct Catalogue
{
    QHash<QString, QString> fixed;
    QList<Pattern> patterns;
};

const Catalogue &catalogue()
{
    // Built once, on first use, even if several threads arrive together; afterwards it is only
    // read.
    static const Catalogue c = [] {
        Catalogue out;
        // One digit only, so "%10" would be read as slot 1 followed by a literal 0.
        static const QRegularExpression slot(QStringLiteral("%(\\d)"));
        for (const Entry &e : kEntries) {
            const QString english = QString::fromUtf16(e.english);
            const QString chinese = QString::fromUtf16(e.chinese);
            if (!english.contains(slot)) {
                out.fixed.insert(english, chinese);
                continue;
            }
            // "%1 (%2) added …" becomes "^(?<v1>.*) \((?<v2>.*)\) added …$".
            QString re;
            // Marks the end of the last slot handled. In "A group can have at most %1 members" the
            // slot spans 25 to 27, so the first 25 characters are escaped, then a group is added,
            // and the tail from 27 follows after the loop.
            qsizetype from = 0;
            for (auto it = slot.globalMatch(english); it.hasNext();) {
                const auto m = it.next();
                re += QRegularExpression::escape(english.mid(from, m.capturedStart() - from));
                // Naming the group after its digit lets the Chinese use the slots in another
                // order. A digit may occur only once per English text, since a repeated group name
                // makes the expression invalid. Groups are greedy: "Ann (x) (12) added…" gives v1
                // "Ann (x)" and v2 "12".
                re += QStringLiteral("(?<v") + m.captured(1) + QStringLiteral(">.*)");
                from = m.capturedEnd();
            }
            re += QRegularExpression::escape(english.mid(from));
            // The anchors stop a text that merely contains the wording from matching, and the
            // option lets a value span line breaks.
            out.patterns.append({QRegularExpression(QLatin1Char('^') + re + QLatin1Char('$'),
                                                    QRegularExpression::DotMatchesEverythingOption),
                                 chinese});
        }
        return out;
    }();
    return c;
}

} // namespace

bool isChinese(const QByteArray &langHeader)
{
    // "zh_CN" is lowered to "zh_cn" and cut to "zh". An empty header still splits into one empty
    // part, so first() has an element and the answer is English.
    const QByteArray language = langHeader.trimmed().toLower().split('_').first().split('-').first();
    return language == "zh";
}

QString say(const QString &english, bool chinese)
{
    // English requests leave before the catalogue is touched, so they never pay for building it.
    if (!chinese)
        return english;
    const Catalogue &c = catalogue();
    const auto fixed = c.fixed.constFind(english);
    if (fixed != c.fixed.constEnd())
        return *fixed;
    // Patterns are tried in table order and the first match wins, so a more specific text must
    // stand above a broader one.
    for (const Pattern &p : c.patterns) {
        const QRegularExpressionMatch m = p.english.match(english);
        if (!m.hasMatch())
            continue;
        // The values go in one pass, so a value holding "%2" is never read as a slot.
        QString out;
        // With "A group can have at most 500 members", v1 is "500" and the result is
        // "一个群最多可有500名成员".
        static const QRegularExpression slot(QStringLiteral("%(\\d)"));
        qsizetype from = 0;
        for (auto it = slot.globalMatch(p.chinese); it.hasNext();) {
            const auto s = it.next();
            out += p.chinese.mid(from, s.capturedStart() - from);
            out += m.captured(QStringLiteral("v") + s.captured(1));
            from = s.capturedEnd();
        }
        return out + p.chinese.mid(from);
    }
    // An unknown text is not an error: it is passed on in English.
    return english;
}

} // namespace Service::Texts
