/*
 * Converts the message to UTF-8 once, so what() can return a pointer into a member.
 */
#include "platform/base/exception.h"

Exception::Exception(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    return m_utf8.constData();
}
