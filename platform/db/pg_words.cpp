#include "platform/db/pg_internal.h"

// What the server or the client library reported, told in the program's
// words: what happened, whether anything was stored, and what to do.

namespace kwa::db::backend::pg {

namespace {

QByteArray errorField(const PGresult *result, int field)
{
    const char *value = result ? PQresultErrorField(result, field) : nullptr;
    return value ? QByteArray(value) : QByteArray();
}

} // namespace

QString lostWords(const PGresult *result)
{
    // The server's own word that it ended the session, by its SQLSTATE; any
    // other loss (the client library's own error, a network cut) is the
    // connection closing with no answer.
    const QByteArray state = errorField(result, PG_DIAG_SQLSTATE);
    if (state == "57P01")
        return QStringLiteral("the server ended the session: an administrator ended it, or the server is shutting "
                              "down");
    if (state == "57P02")
        return QStringLiteral("the server ended every session at once, after one of its processes failed");
    if (state == "57P03")
        return QStringLiteral("the server is starting up or shutting down");
    return QStringLiteral("the connection closed before the server's answer came");
}

QString refusedWords(const QString &refusal, const QString &user, const QString &database, int held)
{
    // The server's refusal of a connection as it words it (the client
    // library gives no code for it): the three ways it has of saying it has
    // no connection left for this one.
    const QString holds = held > 0 ? QStringLiteral(" (this PC holds %1 of them)").arg(held) : QString();
    if (refusal.contains(QStringLiteral("too many connections for role")))
        return QStringLiteral("the user \"%1\" holds as many connections to the server as its CONNECTION LIMIT "
                              "allows%2. Close the program on a PC that does not need it, or "
                              "have the server's administrator raise the limit (ALTER ROLE \"%1\" CONNECTION LIMIT "
                              "...)")
            .arg(user, holds);
    if (refusal.contains(QStringLiteral("too many connections for database")))
        return QStringLiteral("the database \"%1\" has as many connections as its CONNECTION LIMIT allows%2. Close the program on a PC that does not need it, or have "
                              "the server's administrator raise the limit (ALTER DATABASE \"%1\" CONNECTION LIMIT "
                              "...)")
            .arg(database, holds);
    if (refusal.contains(QStringLiteral("too many clients already"))
        || refusal.contains(QStringLiteral("remaining connection slots are reserved")))
        return QStringLiteral("every connection the server allows (max_connections in its postgresql.conf) is in "
                              "use%1. Close the program on a PC that does not need it, "
                              "or have the server's administrator raise max_connections")
            .arg(holds);
    return QString();
}

QString cancelWords(const PGresult *result, const QByteArray &statementTimeout, const QByteArray &lockTimeout)
{
    // A setting not known yet (a cancel before the set-up read it) is named
    // without its value.
    const auto valued = [](const char *name, const QByteArray &value) {
        return value.isEmpty() ? QStringLiteral("the %1 this user has on the server").arg(QLatin1String(name))
                               : QStringLiteral("the %1 of %2 this user has on the server")
                                     .arg(QLatin1String(name), QString::fromUtf8(value));
    };
    const QByteArray state = errorField(result, PG_DIAG_SQLSTATE);
    // A lock the statement waited for past the session's lock_timeout: the
    // server cancels it where it checks for cancels (a lock asked for
    // without waiting is refused where it is asked).
    if (state == "55P03" && errorField(result, PG_DIAG_SOURCE_FUNCTION) == "ProcessInterrupts")
        return QStringLiteral("the statement waited for a table or row that another connection to the server held "
                              "until %1 ran out, and the server cancelled it; nothing of it was stored. Store it "
                              "again once that connection's work is done, or have the server's administrator raise "
                              "or remove that lock_timeout (set in the server's configuration, or for the user or the "
                              "database)")
            .arg(valued("lock_timeout", lockTimeout));
    if (state != "57014")
        return QString();
    const bool timeout = statementTimeout != "0";
    const QString timeoutText = valued("statement_timeout", statementTimeout);
    if (timeout && errorField(result, PG_DIAG_MESSAGE_PRIMARY).contains("statement timeout"))
        return QStringLiteral("the server cancelled the statement when %1 ran out; nothing of it was stored. Store it "
                              "again once the server is less busy, or have the server's administrator raise or "
                              "remove that statement_timeout (set in the server's configuration, or for the user or "
                              "the database)")
            .arg(timeoutText);
    return QStringLiteral("the statement was cancelled on the server (an administrator or another program cancelled "
                          "it%1); nothing of it was stored. Store it again")
        .arg(timeout ? QStringLiteral(", or %1 ran out").arg(timeoutText) : QString());
}

} // namespace kwa::db::backend::pg
