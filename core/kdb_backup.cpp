#include "core/kdb_backup.h"

#include "core/code_page.h"
#include "core/global_databases.h"
#include "core/kdb_text.h"
#include "core/row_text.h"
#include "platform/db/table.h"
#include "platform/paths/whole_file.h"

#include <QDir>
#include <QFileInfo>

using kwa::db::FieldKind;
using kwa::db::Table;
using namespace kdbtext;

const QString TKDBBackup::MaskedText = QStringLiteral("****");

TKDBBackup::TKDBBackup(QObject *parent)
    : QObject(parent)
{ }

TKDBBackup::~TKDBBackup() = default;

void TKDBBackup::SetDatabaseName(const QString &name)
{
    m_databaseName = name;
    WorkDir = DatabaseFolder(name) + QStringLiteral("/TextBkup");
}

QString TKDBBackup::TextFileName(const QString &stem) const
{
    return WorkDir + QLatin1Char('/') + stem + QStringLiteral(".txt");
}

QString TKDBBackup::CompanionFileName(const QString &stem) const
{
    return WorkDir + QLatin1Char('/') + stem + QStringLiteral(".mem");
}

void TKDBBackup::MakeWorkDir() const
{
    // Only the last level; a failure shows when the files are written.
    if (!WorkDir.isEmpty() && !QFileInfo::exists(WorkDir))
        QDir().mkdir(WorkDir);
}

QString TKDBBackup::QuotePiece(const QString &value)
{
    if (!NeedsQuotes(value))
        return value;
    QString quoted;
    AppendPiece(quoted, value);
    return quoted;
}

QString TKDBBackup::ShortDateText(TDateTime date)
{
    if (!date.isValid())
        return {};
    return TRowTextFormats(TRowTextFormats::Years::AsTheSystemWritesThem).DateText(date.ToDateTime().date());
}

void TKDBBackup::AppendLines(const QString &fileName, const QStringList &lines)
{
    AppendBytes(fileName, lines.isEmpty() ? QByteArray() : ToCp1252(lines.join(Crlf) + Crlf));
}

void TKDBBackup::AppendBytes(const QString &fileName, const QByteArray &bytes)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);
    // The lines go in as one piece: a file that cannot take them all (a full
    // disk) is cut back to what it held, never left ending in a cut row.
    const QString why = kwa::wholefile::append(fileName, bytes);
    if (!why.isEmpty())
        throw EKDBBackupError(QStringLiteral("Cannot write file %1: %2").arg(fileName, why));
}

// ---------------------------------------------------------------------------
// Backup

void TKDBBackup::BackupTable(const QString &tableName, const QString &stem)
{
    MakeWorkDir();
    const QString textName = TextFileName(stem);
    const QString companionName = CompanionFileName(stem);
    QByteArray text;
    QByteArray companion;
    if (!EmptyTables) {
        text = ReadWholeFile(textName);
        if (!text.isEmpty() && !text.endsWith('\n') && !text.endsWith('\r'))
            text += "\r\n";
        // The counts of the older lines go on matching their bytes.
        if (QFileInfo::exists(companionName))
            companion = ReadWholeFile(companionName);
    }
    const qsizetype oldCompanionSize = companion.size();

    Table table(OpenEngineDatabase(m_databaseName), tableName);
    table.open();
    int modified = -1;
    if (ExportChanges)
        modified = table.fieldByName(QStringLiteral("DtModified")).index();
    const double lastSent = DateLastSent.Days();
    const TRowTextFormats formats;
    const int columns = table.fieldCount();
    QList<FieldKind> kinds;
    for (int i = 0; i < columns; ++i)
        kinds.append(table.fieldDef(i).kind);
    const QList<int> secrets = SecretIndexes(table, SecretColumns);
    // The rows in one forward walk of the table, in its order, each written
    // as the engine reads it.
    QString lines;
    QString piece;
    table.forEachRow([&](const kwa::db::RowView &row) {
        if (modified >= 0 && lastSent >= 0 && !(row.value(modified).toDouble() > lastSent))
            return;
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                lines += u',';
            if (secrets.contains(i)) {
                if (row.typeId(i) != QMetaType::UnknownType)
                    lines += MaskedText;
                continue;
            }
            piece.resize(0);
            AppendRowText(piece, kinds[i], row, i, companion, formats);
            // The file's first value never passes for the mark of a
            // Unicode text: the restore reads the file by its content.
            if (i == 0 && lines.isEmpty() && text.isEmpty() && StartsLikeATextMark(piece))
                AppendQuotedPiece(lines, piece);
            else
                AppendPiece(lines, piece);
        }
        lines += Crlf;
    });
    table.close();

    text += ToCp1252(lines);
    if (companion.size() > oldCompanionSize)
        WriteWholeFile(companionName, companion);
    WriteWholeFile(textName, text);
}
