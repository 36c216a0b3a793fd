/*
 * Hands out auto-increment numbers from server sequences and loads rows in bulk for PgConnection.
 * A row of _kwa_counters names each counter's sequence; inserts and deletes on the view
 * _kwa_autoinc reach triggers that make or drop it, while steps call _kwa_counter_step directly.
 * The SQL from counterStepSql and counterStepValue therefore needs prepareCounters to have run in
 * the schema. copyRows is separate from the counters: it starts a COPY, feeds it chunks and reads
 * its outcome. Rows written with their own rowids need rowidsWritten afterwards, before the server
 * numbers a row itself.
 */
#include "platform/db/pg_internal.h"

#include "platform/db/copy_text.h"

#include <string>
#include <vector>

// The bulk append through COPY and the auto-increment counters (server
// sequences behind the catalogue's view _kwa_autoinc).

namespace kwa::db::backend::pg {

void PgConnection::prepareCounters(const QString &context)
{
    Result kind(exec("SELECT c.relkind FROM pg_class c WHERE c.relname = '_kwa_autoinc' AND c.relnamespace = "
                     "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"));
    if (!kind.ok())
        raise(kind.result, context);
    const QByteArray found = PQntuples(kind.result) == 1 ? QByteArray(PQgetvalue(kind.result, 0, 0)) : QByteArray();
    if (found == "v") {
        // A catalogue made before steps of several values were taken
        // in one go gets their function.
        Result step(exec("SELECT to_regprocedure('_kwa_counter_step(text,bigint)') IS NOT NULL"));
        if (!step.ok() || PQntuples(step.result) != 1)
            raise(step.result, context);
        if (PQgetvalue(step.result, 0, 0)[0] != 't')
            createCounterStep(context);
        // The triggers exist already, and CREATE TRIGGER would fail on a second run.
        return;
    }
    // The old table gives up its name first, since a view cannot replace a table; its rows are
    // copied further down.
    if (found == "r")
        command("ALTER TABLE _kwa_autoinc RENAME TO _kwa_autoinc_rows", context);
    command("CREATE TABLE IF NOT EXISTS _kwa_counters("
            "tbl text COLLATE \"C\" NOT NULL, field text COLLATE \"C\" NOT NULL, seq text NOT NULL)",
        context);
    // This index makes names unique whatever their case, and it is the conflict that ON CONFLICT
    // DO NOTHING in _kwa_counter_add meets.
    command("CREATE UNIQUE INDEX IF NOT EXISTS \"_kwa_counters$key\" ON _kwa_counters "
            "(lower(tbl), lower(field))",
        context);
    command("CREATE OR REPLACE VIEW _kwa_autoinc AS SELECT tbl, field, "
            "pg_sequence_last_value(seq::regclass) AS last FROM _kwa_counters",
        context);
    // The sequence name is joined into the DROP as it stands because _kwa_counter_add stored it
    // already quoted and with its schema.
    command("CREATE OR REPLACE FUNCTION _kwa_counter_remove() RETURNS trigger LANGUAGE plpgsql AS $$\n"
            "DECLARE s text;\n"
            "BEGIN\n"
            "  DELETE FROM _kwa_counters c WHERE lower(c.tbl) = lower(OLD.tbl) AND lower(c.field) = "
            "lower(OLD.field) RETURNING c.seq INTO s;\n"
            "  IF s IS NOT NULL THEN EXECUTE 'DROP SEQUENCE IF EXISTS ' || s; END IF;\n"
            "  RETURN OLD;\n"
            "END $$",
        context);
    // The functions come before the triggers, which cannot be created without them.
    createCounterStep(context);
    command("CREATE TRIGGER _kwa_counter_add INSTEAD OF INSERT ON _kwa_autoinc FOR EACH ROW "
            "EXECUTE FUNCTION _kwa_counter_add()",
        context);
    command("CREATE TRIGGER _kwa_counter_remove INSTEAD OF DELETE ON _kwa_autoinc FOR EACH ROW "
            "EXECUTE FUNCTION _kwa_counter_remove()",
        context);
    // Each old row goes through the view's insert trigger, which makes its sequence: a last of 41
    // makes 42 the next value. Rows with a null last get no counter.
    if (found == "r") {
        command("INSERT INTO _kwa_autoinc(tbl, field, last) SELECT tbl, field, last FROM _kwa_autoinc_rows "
                "WHERE last IS NOT NULL",
            context);
        command("DROP TABLE _kwa_autoinc_rows", context);
    }
}

// _kwa_counter_add names the sequence by an md5 of the lower-case names, so its length is fixed
// and spellings that differ in case share it. The lowest bigint as MINVALUE lets setval take a
// last of zero or below, which the default minimum of 1 would refuse. When the row existed
// already, FOUND is false and NEW.last becomes that counter's next value.
void PgConnection::createCounterStep(const QString &context)
{
    // Returns the last value of the run: after 10, n = 5 gives nextval 11, setval 15 and the
    // answer 15, for 11 to 15. Single steps take the lock too; a 12 drawn between those two calls
    // would be given out twice. A rollback does not release a session's advisory lock, hence the
    // unlock in the handler before the error goes on.
    command("CREATE OR REPLACE FUNCTION _kwa_counter_step(s text, n bigint) RETURNS bigint "
            "LANGUAGE plpgsql AS $$\n"
            "DECLARE v bigint; k integer := hashtext(s);\n"
            "BEGIN\n"
            "  PERFORM pg_advisory_lock(1263421, k);\n"
            "  BEGIN\n"
            "    v := nextval(s::regclass);\n"
            "    IF n > 1 THEN v := setval(s::regclass, v + n - 1, true); END IF;\n"
            "  EXCEPTION WHEN OTHERS THEN\n"
            "    PERFORM pg_advisory_unlock(1263421, k);\n"
            "    RAISE;\n"
            "  END;\n"
            "  PERFORM pg_advisory_unlock(1263421, k);\n"
            "  RETURN v;\n"
            "END $$",
        context);
    // Adding a counter through the catalogue's view: a counter another
    // PC made first answers its next value.
    command("CREATE OR REPLACE FUNCTION _kwa_counter_add() RETURNS trigger LANGUAGE plpgsql AS $$\n"
            "DECLARE s text := quote_ident(current_schema()) || '.' "
            "|| quote_ident('_kwa_seq_' || md5(lower(NEW.tbl) || '/' || lower(NEW.field)));\n"
            "BEGIN\n"
            "  INSERT INTO _kwa_counters(tbl, field, seq) VALUES (NEW.tbl, NEW.field, s) ON CONFLICT DO NOTHING;\n"
            "  IF FOUND THEN\n"
            "    EXECUTE 'CREATE SEQUENCE IF NOT EXISTS ' || s || ' AS bigint MINVALUE ' || (-9223372036854775807 - 1);\n"
            "    PERFORM setval(s::regclass, NEW.last, true);\n"
            "  ELSE\n"
            "    NEW.last := _kwa_counter_step((SELECT c.seq FROM _kwa_counters c WHERE lower(c.tbl) = lower(NEW.tbl) "
            "AND lower(c.field) = lower(NEW.field)), 1);\n"
            "  END IF;\n"
            "  RETURN NEW;\n"
            "END $$",
        context);
}

// Returns true or throws. The cells lie row after row, one pointer per column, so with three
// columns row 2 starts at cell 6; commonTypes runs parallel to quotedColumns.
bool PgConnection::copyRows(const QString &quotedTable, const QStringList &quotedColumns, const QStringList &commonTypes,
    size_t rows, const QVariant *const *cells, const QString &context)
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (holdsWork())
            throw lostError(context);
        ensureConnected();
    }
    // Counted before anything is sent, so rows read ahead are stale even if the COPY fails.
    ++m_writeCount;
    CopyTarget &target = m_copyTarget;
    if (target.sql.isEmpty() || target.table != quotedTable || target.columns != quotedColumns
        || target.types != commonTypes) {
        target.sql = "COPY " + quotedTable.toUtf8() + " (" + quotedColumns.join(QLatin1String(", ")).toUtf8()
            + ") FROM STDIN";
        target.table = quotedTable;
        target.columns = quotedColumns;
        target.types = commonTypes;
        target.blob.clear();
        for (const QString &type : commonTypes)
            target.blob.push_back(type == QLatin1String("BLOB"));
    }
    const QByteArray &sql = target.sql;
    const std::vector<char> &blob = target.blob;
    {
        Result start(exec(sql.constData()));
        // The first command of a transaction carried its BEGIN: a session
        // found ended had nothing of it, and the COPY begins on a new one.
        if (PQresultStatus(start.result) != PGRES_COPY_IN && beginPending()
            && connectionGone(m_conn, start.result)) {
            ensureConnected(true);
            start.reset(exec(sql.constData()));
        }
        if (PQresultStatus(start.result) != PGRES_COPY_IN)
            raise(start.result, context);
    }
    const size_t width = size_t(quotedColumns.size());
    std::string &buffer = m_copyBuffer;
    buffer.clear();
    // A chunk goes out only after a whole row has brought it to CopyChunk, so it can run over by
    // part of a row; the extra 4096 bytes spare a reallocation for ordinary rows.
    buffer.reserve(size_t(CopyChunk) + 4096);
    bool sent = true;
    try {
        for (size_t row = 0; row < rows && sent; ++row) {
            appendCopyRow(buffer, cells + row * width, blob.data(), width);
            if (buffer.size() >= size_t(CopyChunk)) {
                sent = PQputCopyData(m_conn, buffer.data(), int(buffer.size())) == 1;
                buffer.clear();
            }
        }
    } catch (...) {
        // Ending with a message makes the server fail the COPY, so none of its rows are kept. The
        // results must be read to the null before the connection takes another command.
        PQputCopyEnd(m_conn, "the rows could not be read");
        while (PGresult *r = nextResult())
            PQclear(r);
        throw;
    }
    // The remainder below a full chunk. With no rows at all nothing is sent, and the COPY ends
    // well with zero rows.
    if (sent && !buffer.empty())
        sent = PQputCopyData(m_conn, buffer.data(), int(buffer.size())) == 1;
    buffer.clear();
    if (sent)
        sent = PQputCopyEnd(m_conn, nullptr) == 1;
    // The puts only hand data over; a row the server refuses, such as a duplicate key, shows in
    // this result.
    Result end(nextResult());
    while (PGresult *r = nextResult())
        PQclear(r);
    if (!sent || PQresultStatus(end.result) != PGRES_COMMAND_OK)
        raise(end.result, context);
    return true;
}

// A rowid given explicitly does not advance the identity sequence, so the next generated one could
// collide. With false as setval's last argument the value itself comes next: a highest rowid of 57
// gives 58, an empty table 1.
void PgConnection::rowidsWritten(const QString &quotedTable)
{
    // pg_get_serial_sequence takes the quoted name inside a string literal, so single quotes are
    // doubled. Both texts go into one arg call, which leaves a "%2" within a table name alone.
    command(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'rowid'), "
                           "coalesce((SELECT max(rowid) FROM %2), 0) + 1, false)")
                .arg(QString(quotedName(m_schema) + QLatin1Char('.') + quotedTable).replace(
                         QLatin1Char('\''), QLatin1String("''")),
                    quotedTable)
                .toUtf8(),
        QStringLiteral("Table %1").arg(quotedTable));
}

// Answers the last value of a run of ?3, so the run starts at the answer - ?3 + 1. An unknown
// counter gives no row.
QString PgConnection::counterStepSql() const
{
    return QStringLiteral("SELECT _kwa_counter_step(seq, ?3) FROM _kwa_counters "
                          "WHERE lower(tbl) = lower(?1) AND lower(field) = lower(?2)");
}

// Answers the first value of the run instead: 15 for a run of 5 becomes 15 - 5 + 1 = 11, and an
// unknown counter gives 0. The parameters bind in the order count, count again, table, field.
QString PgConnection::counterStepValue() const
{
    return QStringLiteral("coalesce((SELECT _kwa_counter_step(seq, ?) - ? + 1 FROM _kwa_counters "
                          "WHERE lower(tbl) = lower(?) AND lower(field) = lower(?)), 0)");
}

} // namespace kwa::db::backend::pg
