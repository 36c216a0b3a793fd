#include "app/dde_macros.h"

#include "app/exception_handler.h"
#include "core/global_databases.h"
#include "core/kdb_text.h"
#include "core/settings_file.h"
#include "platform/commands/shell_hooks.h"
#include "platform/db/query.h"
#include "platform/paths/paths.h"
#include "platform/paths/whole_file.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace kwa::commands;
namespace hooks = kwa::hooks;
namespace names = kwa::hooks::names;

namespace {

void writeAnswer(const QString &path, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    const QString why = kwa::wholefile::write(path, bytes);
    if (!why.isEmpty())
        throw Exception(QStringLiteral("The answer file %1 could not be written: %2").arg(path, why));
}

int toNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(kdbtext::ValueExcerpt(text)));
    return value;
}

std::shared_ptr<tEcr> findEcr(const QString &machineId)
{
    const auto find = hook<hooks::FindMachineEcr>(names::FindMachineEcr);
    return find ? find(machineId) : nullptr;
}

// The report class that answers for a kind of report (0 PLU, 1 financial,
// 2 group, 3 employee); empty for any other kind.
QString ReportClassOfKind(tEcr &ecr, int kind)
{
    switch (kind) {
    case 0: {
        TPLURptFields map;
        ecr.GetPLURptFields(map);
        return map.RptClass;
    }
    case 1: {
        TFnclRptFields map;
        ecr.GetFnclRptFields(map);
        return map.RptClass;
    }
    case 2: {
        TGroupRptFields map;
        ecr.GetGroupRptFields(map);
        return map.RptClass;
    }
    case 3: {
        TEmplRptFields map;
        ecr.GetEmplRptFields(map);
        return map.RptClass;
    }
    default:
        return QString();
    }
}

// The path with the part of it that is there resolved (links followed, the
// names as stored), the rest as given.
QString ResolvedPath(const QString &path)
{
    QFileInfo there(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QStringList rest;
    while (!there.exists() && !there.isRoot()) {
        rest.prepend(there.fileName());
        there.setFile(there.absolutePath());
    }
    QString resolved = there.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = there.absoluteFilePath();
    for (const QString &name : rest)
        resolved = QDir::cleanPath(resolved + u'/' + name);
    return resolved;
}

// The outermost item of `path` that is not there (a link that leads to
// nothing is not there) and, when that item is such a link, where it leads
// and `path` with the link followed.
struct TMissingItem
{
    QString Item;
    QString LinkTarget;
    QString Through;
};

TMissingItem OutermostMissing(const QString &path)
{
    TMissingItem missing;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    missing.Item = clean;
    for (QFileInfo above(QFileInfo(clean).absolutePath()); !above.isRoot() && !above.exists();
         above.setFile(above.absolutePath()))
        missing.Item = above.absoluteFilePath();
    const QFileInfo item(missing.Item);
    if (item.isSymLink() && !item.exists()) {
        missing.LinkTarget = QDir::cleanPath(item.symLinkTarget());
        missing.Through = QDir::cleanPath(missing.LinkTarget + clean.mid(missing.Item.size()));
    }
    return missing;
}

// Whether `path` is the folder `folder` or lies in it, both resolved as far
// as they are there; folder names are matched without case, as the program
// finds them.
bool IsAtOrIn(const QString &path, const QString &folder)
{
    const QString resolvedPath = ResolvedPath(path);
    const QString resolvedFolder = ResolvedPath(folder);
    return resolvedPath.compare(resolvedFolder, Qt::CaseInsensitive) == 0
        || resolvedPath.startsWith(resolvedFolder + u'/', Qt::CaseInsensitive);
}

// Why no answer can be written: `needed`, the folder the answer folder
// `folder` would be made in (or the answer folder itself, a link to
// nothing), is not there. Named is the outermost item missing: when that is
// the data folder (or holds it, or is a link to where it belongs) the user
// puts the data folder back, else makes the folder needed. A link that
// leads to nothing is named with where it leads.
QString MissingFolderText(const QString &needed, const QString &folder)
{
    const TMissingItem missing = OutermostMissing(needed);
    const QString native = QDir::toNativeSeparators(missing.Item);
    QString data;
    try {
        data = kwa::paths::toNative(kwa::paths::toWindows(AliasPath(GetDataAliasName())));
    } catch (const Exception &) {
        // No data alias: the folder is no data folder.
    }
    if (!data.isEmpty() && !QFileInfo(data).isDir()) {
        const QString dataNative = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(data).absoluteFilePath()));
        if (IsAtOrIn(data, missing.Item)) {
            if (missing.LinkTarget.isEmpty())
                return QStringLiteral("The data folder %1 is not there: no answer was written. Put the data folder "
                                      "back to go on.")
                    .arg(dataNative);
            // The data folder (or a folder above it) is a link to nothing:
            // the data folder goes back where the link leads.
            const QString at = QDir::toNativeSeparators(
                QDir::cleanPath(missing.LinkTarget + ResolvedPath(data).mid(ResolvedPath(missing.Item).size())));
            if (IsAtOrIn(missing.Item, data))
                return QStringLiteral("The data folder %1 is a link to %2, which is not there: no answer was "
                                      "written. Put the data folder back at %2 to go on.")
                    .arg(dataNative, at);
            return QStringLiteral("The data folder %1 is not there: %2 is a link to %3, which is not there, and no "
                                  "answer was written. Put the data folder back at %4 to go on.")
                .arg(dataNative, native, QDir::toNativeSeparators(missing.LinkTarget), at);
        }
        // A link that leads to the data folder's place, or into it.
        if (!missing.LinkTarget.isEmpty() && (IsAtOrIn(data, missing.LinkTarget) || IsAtOrIn(missing.Through, data)))
            return QStringLiteral("The data folder %1 is not there: no answer was written. Put the data folder "
                                  "back to go on.")
                .arg(dataNative);
    }
    const QString answer = kwa::paths::toWindows(folder);
    const QString remedy = QStringLiteral("or set AnswerFolder in the [DDE] section of the settings to a folder that is "
                                          "there.");
    if (!missing.LinkTarget.isEmpty()) {
        const QString make = QDir::toNativeSeparators(missing.Through);
        if (QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) == missing.Item)
            return QStringLiteral("The answer folder %1 is a link to %2, which is not there: no answer was written. "
                                  "Make the folder %2, %3")
                .arg(answer, make, remedy);
        return QStringLiteral("The folder %1 is a link to %2, which is not there: no answer was written, and the "
                              "answer folder %3 is not made there. Make the folder %4, %5")
            .arg(native, QDir::toNativeSeparators(missing.LinkTarget), answer, make, remedy);
    }
    // The whole path the answer folder is made in, not only its outermost
    // missing folder: one making of it is enough.
    return QStringLiteral("The folder %1 is not there: no answer was written, and the answer folder %2 is not made "
                          "there. Make the folder %3, %4")
        .arg(native, answer, QDir::toNativeSeparators(QDir::cleanPath(needed)), remedy);
}

} // namespace

TDdeMacros::TDdeMacros(QObject *parent)
    : QObject(parent)
{ }

QString TDdeMacros::AnswerFolder()
{
    const QString configured = OpenSettingsFile(QStringLiteral("DDE"))->readString(QStringLiteral("AnswerFolder"));
    if (!configured.trimmed().isEmpty())
        return kwa::paths::userFile(configured);
    // Raises the engine's error when the data alias is unknown.
    return kwa::paths::toNative(kwa::paths::toWindows(AliasPath(GetDataAliasName())) + QStringLiteral("\\DDE"));
}

QString TDdeMacros::AnswerPath(const QString &fileName, QString &error)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty()) {
        error = QStringLiteral("The macro names no answer file.");
        return QString();
    }
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    if (parts.contains(QStringLiteral(".."))) {
        error = QStringLiteral("The answer file %1 is refused: its name may not contain \"..\".")
                    .arg(kdbtext::ValueExcerpt(name));
        return QString();
    }
    const QString folder = AnswerFolder();
    // Only the answer folder itself is made, one level under a folder that
    // is there: never the data folder, nor any folder above it, under
    // whichever name or link it is reached.
    if (!QFileInfo(folder).isDir()) {
        const QFileInfo answer(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
        if (!QFileInfo(answer.absolutePath()).isDir()) {
            error = MissingFolderText(answer.absolutePath(), folder);
            return QString();
        }
        // A link to nothing of the folder's name: told where it leads.
        if (answer.isSymLink() && !answer.exists()) {
            error = MissingFolderText(answer.filePath(), folder);
            return QString();
        }
        // A file of the folder's name is in the way: no folder is there
        // after the try.
        QDir(answer.absolutePath()).mkdir(answer.fileName());
        if (!QFileInfo(answer.filePath()).isDir()) {
            error = QStringLiteral("The answer folder %1 cannot be made.").arg(folder);
            return QString();
        }
    }
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // A bare name goes into the answer folder; a full name must lead there.
    const QString native = (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        ? kwa::paths::userFile(name)
        : folder + u'/' + name;
    const QFileInfo info(native);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || canonicalFolder.isEmpty()
        || !(parent == canonicalFolder || parent.startsWith(canonicalFolder + u'/')) || info.isSymLink()
        || info.isDir()) {
        error = QStringLiteral("The answer file %1 is refused: answers are written only inside the folder %2.")
                    .arg(kdbtext::ValueExcerpt(name), kwa::paths::toWindows(folder));
        return QString();
    }
    return parent + u'/' + info.fileName();
}

QString TDdeMacros::LogPath()
{
    return kwa::paths::programFolder() + QStringLiteral("/DDE.log");
}

QString TDdeMacros::FailureMessage(const QString &logError)
{
    if (!logError.isEmpty())
        return QStringLiteral(
            "A request of another program over DDE could not be carried out.\r"
            "The DDE log %1 cannot be written (%2): the requests that fail and their reasons "
            "are not recorded.")
            .arg(kwa::paths::toWindows(LogPath()), logError);
    return QStringLiteral("A request of another program over DDE could not be carried out.\r"
                          "The requests that fail and their reasons are written to the DDE log %1.")
        .arg(kwa::paths::toWindows(LogPath()));
}

void TDdeMacros::Failed(const QString &macro, const QString &reason)
{
    // The same text every time the log takes the failures, and every time it
    // cannot for the same reason: a message that still stands is raised, not
    // doubled.
    kwa::ui::postMessage(FailureMessage(Log(macro, reason)));
}

void TDdeMacros::Refused(const QString &macro, const QString &reason)
{
    const QString logError = Log(macro, reason);
    if (!logError.isEmpty())
        kwa::ui::postMessage(FailureMessage(logError));
}

QString TDdeMacros::EarlierLogPath()
{
    return LogPath() + QStringLiteral(".1");
}

QString TDdeMacros::Log(const QString &macro, const QString &reason)
{
    // One line per failure, appended and closed at once: nothing of it stays
    // in memory. The line quotes the start of the macro's first line only,
    // as the reasons quote the start of a value, so that a long macro makes
    // a short line.
    QString request = kdbtext::ValueExcerpt(QStringView(macro).left(macro.indexOf(u'\n'))).remove(u'\r');
    request.replace(u'\t', QStringLiteral(" | "));
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        + QStringLiteral("  ") + request + QStringLiteral("  ") + reason + QStringLiteral("\r\n"))
                                .toUtf8();
    const QString path = LogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The log keeps the latest failures: a line that would take DDE.log past
    // LogLimit bytes starts a new DDE.log, and the full one becomes DDE.log.1
    // in place of the one before. The two together stay within twice the
    // limit, however many failures come (a larger log that an earlier version
    // left goes to DDE.log.1 at the first failure and is gone at the next
    // turn).
    const qint64 size = QFileInfo(path).size();
    if (size > 0 && size + line.size() > LogLimit) {
        QFile::remove(EarlierLogPath());
        if (!QFile::rename(path, EarlierLogPath()))
            QFile::remove(path); // the limit holds even so
    }
    // A log that cannot be written (read-only, a folder in its place, a full
    // disk) is reported: the failure is recorded nowhere else.
    return kwa::wholefile::append(path, line);
}

kwa::dde::Result TDdeMacros::Execute(const QString &macro)
{
    kwa::dde::Result result;
    const QString line = macro.section(u'\n', 0, 0).remove(u'\r');
    const QStringList fields = line.split(u'\t');
    if (fields.size() < 3) {
        result.message = QStringLiteral("The macro needs a command, a machine id and an answer file, separated by TABs.");
        Refused(macro, result.message);
        return result;
    }
    const QString command = fields[0];
    const QString machineId = fields[1];
    const QString fileName = fields[2];
    const QString argument = fields.mid(3).join(u'\t');
    try {
        QString error;
        const QString path = AnswerPath(fileName, error);
        if (path.isEmpty()) {
            result.message = error;
            Refused(macro, error);
            return result;
        }
        writeAnswer(path, {});
        Answer(command, machineId, argument, path);
        result.ok = true;
    } catch (const std::exception &e) {
        // The client is answered at once; the user's message never holds
        // the server up (nobody may be there to read it).
        result.message = ExceptionHandlerText(e);
        Failed(macro, result.message);
    }
    return result;
}

void TDdeMacros::Answer(const QString &command, const QString &machineId, const QString &argument, const QString &path)
{
    QStringList lines;
    if (command == QStringLiteral("MachineList")) {
        const auto list = hook<hooks::ListMachineIds>(names::ListMachineIds);
        if (!list)
            return;
        for (const QString &id : list()) {
            const std::shared_ptr<tEcr> ecr = findEcr(id);
            if (!ecr)
                continue;
            lines << id + u'\t' + ecr->MfgName() + u'\t' + ecr->ModelName() + u'\t' + ecr->RomName();
        }
        if (!lines.isEmpty())
            writeAnswer(path, lines);
        return;
    }

    using Lister = void (tEcr::*)(QStringList &) const;
    const struct
    {
        const char *name;
        Lister list;
    } listCommands[] = {
        {"PLUList", &tEcr::GetPLUList},
        {"PLU2AList", &tEcr::GetPLU2AList},
        {"UPCList", &tEcr::GetUPCList},
        {"GroupList", &tEcr::GetGroupList},
        {"Group2AList", &tEcr::GetGroup2AList},
        {"FnclList", &tEcr::GetFnclList},
        {"EmplList", &tEcr::GetEmplList},
        {"PLUPrg", &tEcr::GetPLUPrgInfo},
        {"UPCPrg", &tEcr::GetUPCPrgInfo},
    };
    for (const auto &entry : listCommands) {
        if (command != QLatin1String(entry.name))
            continue;
        const std::shared_ptr<tEcr> ecr = findEcr(machineId);
        if (!ecr)
            return;
        (ecr.get()->*entry.list)(lines);
        writeAnswer(path, lines);
        return;
    }

    if (command == QStringLiteral("Available")) {
        const std::shared_ptr<tEcr> ecr = findEcr(machineId);
        if (!ecr)
            return;
        const QString className = ReportClassOfKind(*ecr, toNumber(argument));
        writeAnswer(path, {className});
        return;
    }

    if (command == QStringLiteral("PollList")) {
        const std::shared_ptr<tEcr> ecr = findEcr(machineId);
        if (!ecr) {
            // Its own fixed text: a box that still shows it is raised.
            Refused(QStringLiteral("PollList\t") + machineId, QStringLiteral("Machine not found"));
            kwa::ui::postMessage(QStringLiteral("Machine not found"));
            return;
        }
        const QString className = ReportClassOfKind(*ecr, toNumber(argument));
        using kwa::db::Query;
        auto db = OpenEngineDatabase(GetDataAliasName());
        QStringList polls;
        int rows = 0;
        if (db->tableExists(QStringLiteral("AllPolls"))) {
            // The polls in the order they were stored: no index serves this
            // selection, and an engine picks no order of its own accord.
            Query query(db,
                QStringLiteral("SELECT * FROM ") + Query::quoteIdentifier(db->storedName(QStringLiteral("AllPolls")))
                    + QStringLiteral(" WHERE \"EcrRptClass\" = :class AND \"Machine Id\" = :machine ORDER BY rowid"));
            query.bindValue(QStringLiteral("class"), className);
            query.bindValue(QStringLiteral("machine"), machineId);
            query.open();
            for (bool more = query.first(); more; more = query.next()) {
                ++rows;
                polls << query.fieldByName(QStringLiteral("Poll Id")).asString()
                      << query.fieldByName(QStringLiteral("Poll Date"))
                             .asDateTime()
                             .toString(QStringLiteral("M/d/yyyy h:mm:ss AP"))
                      << query.fieldByName(QStringLiteral("Poll Type")).asString()
                      << query.fieldByName(QStringLiteral("Polled Area")).asString();
            }
        }
        polls.prepend(QString::number(rows));
        writeAnswer(path, polls);
        return;
    }

    if (command == QStringLiteral("Poll")) {
        const std::shared_ptr<tEcr> ecr = findEcr(machineId);
        if (!ecr)
            return;
        const qsizetype tab = argument.indexOf(u'\t');
        if (tab < 0)
            throw Exception(QStringLiteral("The Poll macro needs the poll id, a TAB and the number."));
        const QString pollId = argument.left(tab);
        toNumber(pollId);
        switch (toNumber(argument.mid(tab + 1))) {
        case 0:
            ecr->GetPLUPoll(lines, pollId);
            break;
        case 1:
            ecr->GetFnclPoll(lines, pollId);
            break;
        case 2:
            ecr->GetGroupPoll(lines, pollId);
            break;
        case 3:
            ecr->GetTKPoll(lines, pollId);
            break;
        default:
            return;
        }
        writeAnswer(path, lines);
        return;
    }
    // Any other command: the answer file stays empty.
}
