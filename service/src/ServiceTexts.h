#pragma once

#include <QByteArray>
#include <QString>

// The service's own texts (reply messages, setting labels, notices it writes) in the
// language a request's "Lang" header names: "zh" (or "zh_CN", "zh-CN") answers Chinese,
// anything else English. Data of users is never translated.
namespace Service::Texts {

bool isChinese(const QByteArray &langHeader);

// The text in Chinese when asked and known; a text with %1, %2 … in its English form
// matches with any values there. Otherwise the English text as it is.
QString say(const QString &english, bool chinese);

} // namespace Service::Texts
