#pragma once

#include <QDateTime>
#include <QString>

// Short time texts for lists and message headers, in local time, every word through lg.
// The input is a stored time "yyyy-MM-dd HH:mm:ss" (local) or an ISO 8601 date-time
// (with "T", optional fraction and zone). The empty text gives the empty text, and a
// text that does not parse is returned as it came: these texts come from the service.

// Relative form: "Just", "%minutes% minutes ago", the clock time today,
// "Yesterday %time%", "%month%/%day%" or "%month%/%day%/%year%".
QString vymFormatTime(const QString &text);

// Absolute form: the clock time today, "Yesterday %time%", "%month%/%day% %time%"
// or "%month%/%day%/%year% %time%".
QString vymFormatTime2(const QString &text);

// The parsed local time, or an invalid QDateTime when the text is not a date-time.
QDateTime parseTimeText(const QString &text);
