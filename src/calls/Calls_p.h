#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <QCoroTask>

Q_DECLARE_LOGGING_CATEGORY(lcCalls)

namespace calls {

// Runs a task to its end without the caller waiting; a failure is logged by `what` only.
QCoro::Task<> detach(QCoro::Task<> task, const char *what);
// A value as text: numbers without a fraction, null and missing as the empty text.
QString text(const QVariant &value);
bool isTrue(const QVariant &value);

} // namespace calls
