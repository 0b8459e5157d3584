#pragma once

// Rules every layer shares. Each lives here once: a rule written twice soon gives two answers.

#include "core/Session.h"

#include <QJSValue>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace core {

// A flag as the service and the database carry it: true exactly for the boolean true and
// the number 1 (stored flags are 1 or 0, JSON numbers arrive as doubles). Texts, "1" and
// "true" included, are not flags and read as false.
bool isTrue(const QVariant &value);
// The mirror for flags that default to on: false exactly for the boolean false and the number 0.
bool isFalse(const QVariant &value);
// An answer of the service that only a JSON boolean gives: true or false, else unknown
// (numbers, texts, null and a missing value are no answer).
std::optional<bool> jsonBool(const QVariant &value);

// An id as text. Ids arrive as texts or as JSON numbers: 42.0 reads "42". Missing and null
// read as the empty text; maps and lists have no id text.
QString idText(const QVariant &value);

// Runs work that nobody needs to wait for (it may still be awaited): a failure is written
// to the category as "<what> failed: <reason>", never thrown into the event loop. Work
// whose session ended meanwhile is dropped on purpose, with a debug line only.
namespace detail {
// Out of the coroutine: GCC 12 rejects some streams into the logger inside one.
void logDropped(const QLoggingCategory &category, const char *what);
void logFailed(const QLoggingCategory &category, const char *what, const char *why);
} // namespace detail

template<typename T>
QCoro::Task<> logged(QCoro::Task<T> task, const QLoggingCategory &category, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const Session::Ended &) {
        detail::logDropped(category, what);
    } catch (const std::exception &e) {
        detail::logFailed(category, what, e.what());
    } catch (...) {
        detail::logFailed(category, what, nullptr);
    }
}

// A JavaScript function as a C++ callback; an error it throws is written to the category,
// never passed on. Nothing for a value that is not callable.
std::function<void()> jsCallback(const QJSValue &fn, const QLoggingCategory &category, const char *what);

} // namespace core
