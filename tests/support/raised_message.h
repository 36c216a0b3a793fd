#pragma once

#include <QString>

#include <functional>

// The message of the exception of class E that the call raises; a marker
// text when it raises nothing. Other exceptions pass through.
template<class E> QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &e) {
        return e.message();
    }
    return QStringLiteral("<no exception>");
}
