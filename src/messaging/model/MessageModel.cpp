/*
 * Turns stored rows into the maps callers get; one table's rows pass unchanged, the other's are
 * rebuilt through PendingFrame.
 */
#include "messaging/model/MessageModel_p.h"

#include "messaging/db/Records.h"

DbRows MessageModel::format(const DbRows &rows) const
{
    return rows;
}

DbRows FailMessageModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        const PendingFrame pending = PendingFrame::fromRow(row);
        // The throw drops the rows already converted; under getData it reaches the caller when the
        // task is awaited.
        if (!pending.frame)
            throw FormatError("fail_message row holds no JSON object");
        out.append({{QStringLiteral("id"), pending.id},
                    {QStringLiteral("uuid"), pending.uuid},
                    {QStringLiteral("message"), *pending.frame},
                    {QStringLiteral("created_at"), pending.createdAt}});
    }
    return out;
}
