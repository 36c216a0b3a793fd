#pragma once

#include <QString>
#include <exception>

// The general exception class: every exception of the system derives from it
// and carries its message text.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// Declares an exception class deriving from `base` with the base's constructor.
#define KWA_DECLARE_EXCEPTION(name, base) \
    class name : public base              \
    {                                     \
    public:                               \
        using base::base;                 \
    };
