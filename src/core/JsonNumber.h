#pragma once

#include <QVariant>

#include <cmath>
#include <optional>

namespace core {

// A whole number as JSON carries it (numbers arrive as doubles), else nothing: a text, a
// fraction or a missing value is no page number.
inline std::optional<int> wholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return int(value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d))
            return int(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace core
