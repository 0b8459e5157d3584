// English for the Chinese texts the service sends in group notices and group error replies.
// The application's own texts are their English keys and need no rows here.
#include "core/l10n/Catalogs_p.h"

namespace kavrel::l10n {

std::span<const CatalogEntry> enUsCatalog()
{
    static constexpr CatalogEntry entries[] = {
        {u"%name% %value% 禁止发言", u"%name% %value% \"No speech allowed\""},
        {u"开启", u"switch on"},
        {u"关闭", u"switch off"},
        {u"%name% %value% 允许互加好友", u"%name% %value% \"Allow members to add friends\""},
        {u"%name% %value% 进群验证", u"%name% %value% \"Join the group chat requires verification\""},
        {u"%name% %value% 允许邀请", u"%name% %value% \"Invite allowed\""},
        {u"%name% 修改群聊名称为 %value%", u"%name% changed the group chat name to \"%value%\""},
        {u"%name% 创建了群聊", u"%name% created a group chat"},
        {u"%name% 修改了群聊头像", u"%name% modified the group chat avatar"},
        {u"%name% 解散了群聊", u"%name% disbanded the group chat"},
        {u"%name% 退出了群聊", u"%name% exited the group chat"},
        {u"%name% 邀请了 %members% 加入群聊", u"%name% invited %members% to join the group chat"},
        {u"%name% 邀请你加入了群聊", u"%name% invited you to join the group chat"},
        {u"未找到相关群", u"No related group chat found"},
        {u"你不是此群聊成员", u"You are not a member of this group chat"},
        {u"此群已被平台停用", u"This group chat has been deactivated by the platform"},
        {u"此群已解散", u"This group chat has been disbanded"},
        {u"修改失败，请稍候再试", u"Modification failed, please try again later"},
        {u"你没有修改群头像的权限", u"You do not have the permission to modify the group chat avatar"},
    };
    return entries;
}

} // namespace kavrel::l10n
