#pragma once

#include "messaging/model/ModelBase.h"

// "message_list": one row per message.
class MessageModel : public ModelBase
{
public:
    MessageModel() : ModelBase(QStringLiteral("message_list")) {}
    // The rows as stored: Message::fromRow reads them.
    DbRows format(const DbRows &rows) const override;
};

// "fail_message": messages sent on the push channel and not yet confirmed.
class FailMessageModel : public ModelBase
{
public:
    FailMessageModel() : ModelBase(QStringLiteral("fail_message")) {}
    // "id", "uuid", "message" (the stored JSON decoded), "created_at"; a row whose
    // "message" is not JSON fails the whole call with FormatError.
    DbRows format(const DbRows &rows) const override;
};
