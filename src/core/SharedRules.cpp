/*
 * Reads loosely typed values by their stored type rather than by QVariant's own conversions, which
 * would also accept texts. The flag readers share one test for numbers, and ids get a text form of
 * their own. The remaining helpers write the outcome of background work and script callbacks to a
 * log category, so a failure ends there.
 */
#include "core/SharedRules.h"

#include <cmath>

namespace core {

namespace {

// Whole numbers that a double carries exactly; beyond them the digits would be invented.
constexpr double kExactLimit = 9007199254740992.0;

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isTrue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The number 2 is neither true nor false here: isTrue and isFalse both return false for it.
    return isNumber(value) && value.toDouble() == 1.0;
}

bool isFalse(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return !value.toBool();
    return isNumber(value) && value.toDouble() == 0.0;
}

std::optional<bool> jsonBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

QString idText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The range is checked before the cast, because converting a double that qint64 cannot
        // hold is undefined. 42.0 passes and gives "42"; 42.5 fails the trunc test and keeps its
        // fraction through toString().
        if (std::isfinite(d) && std::fabs(d) < kExactLimit && d == std::trunc(d))
            return QString::number(qint64(d));
        return value.toString();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return {};
    default:
        return value.toString();
    }
}

namespace detail {

void logDropped(const QLoggingCategory &category, const char *what)
{
    qCDebug(category).noquote() << what << "dropped: its session ended";
}

void logFailed(const QLoggingCategory &category, const char *what, const char *why)
{
    if (why)
        qCWarning(category).noquote() << what << "failed:" << why;
    else
        qCWarning(category).noquote() << what << "failed";
}

} // namespace detail

std::function<void()> jsCallback(const QJSValue &fn, const QLoggingCategory &category, const char *what)
{
    if (!fn.isCallable())
        return {};
    // The category is held by reference and the text by pointer, so both must outlive the
    // callback.
    return [fn, &category, what]() mutable {
        const QJSValue result = fn.call();
        if (result.isError())
            qCWarning(category).noquote() << what << "failed:" << result.toString();
    };
}

} // namespace core
