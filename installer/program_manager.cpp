/*
 * Keeps program groups as folders and their items as desktop entries, and answers questions about
 * them from a cached text form of one selected group. SelectGroup fills that cache from disk, and
 * the methods that change a group call it again afterwards, so the lines match the files. Adding
 * and replacing work on the selected group and do nothing when none is selected, so CreateGroup or
 * SelectGroup has to come first.
 */
#include "installer/program_manager.h"

#include "installer/engine_routines.h"
#include "installer/path_specifiers.h"
#include "installer/shell_links.h"
#include "platform/paths/whole_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace kwa::installer {

namespace {

// The fields of a desktop entry as one group line.
QString itemLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "Name=" must start the line, so translated keys such as "Name[de]=" are passed over. If a
    // key occurs twice, the later line wins.
    QString name, exec, folder;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Name=")))
            name = line.mid(5);
        else if (line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5);
        else if (line.startsWith(QStringLiteral("Path=")))
            folder = line.mid(5);
    }
    // The three values go in with a single arg() call, so a "%" sequence inside the command is not
    // taken for a marker. The name is field 1, the command 2, the folder 3 and the icon index 7.
    return QStringLiteral("\"%1\",\"%2\",%3,,,,0,").arg(name, exec, folder);
}

QString unquote(QString text)
{
    // Each end is handled by itself and loses at most one quote.
    if (text.startsWith(u'"'))
        text.remove(0, 1);
    if (text.endsWith(u'"'))
        text.chop(1);
    return text;
}

} // namespace

TProgramManager &ProgramManager()
{
    static TProgramManager manager;
    return manager;
}

QString TProgramManager::groupFolder(const QString &name) const
{
    return NativePath(ProgramMenuFolder()) + u'/' + name;
}

void TProgramManager::Connect()
{
    // The folder is checked until it succeeds once; after a failure the flag stays false and the
    // next call tries again.
    if (m_connected)
        return;
    if (!ForceDirectories(ProgramMenuFolder()))
        throw EAIPMCannotOpen(translateText(
            QStringLiteral("The TProgramManager object was unable to establish a link with Program Manager")));
    m_connected = true;
}

// A group that does not exist is no error: it leaves nothing selected and no lines.
void TProgramManager::SelectGroup(const QString &group)
{
    const QString name = group; // may be the selected group itself
    Connect();
    m_group.clear();
    m_lines.clear();
    const QDir dir(groupFolder(name));
    if (name.isEmpty() || !dir.exists())
        return;
    m_lines << QStringLiteral("\"%1\",%2").arg(name).arg(dir.entryList({QStringLiteral("*.desktop")}, QDir::Files).size());
    for (const QString &entry : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
        m_lines << itemLine(dir.filePath(entry));
    m_group = name;
}

void TProgramManager::CreateGroup(const QString &name)
{
    Connect();
    if (name.isEmpty())
        return;
    const QString folder = groupFolder(name);
    const QString entry = folder + QStringLiteral("/.directory");
    if (!QDir().mkpath(folder))
        throw EAIPMCannotCreateGroup(formatText(translateText(QStringLiteral("The group %s was not created")), {name}));
    // An existing entry is kept, so creating a group again just selects it. The write returns an
    // error text, and an empty one means success.
    if (!QFile::exists(entry)) {
        if (!kwa::wholefile::write(entry, QStringLiteral("[Desktop Entry]\nType=Directory\nName=%1\n").arg(name).toUtf8())
                 .isEmpty())
            throw EAIPMCannotCreateGroup(formatText(translateText(QStringLiteral("The group %s was not created")), {name}));
    }
    SelectGroup(name);
}

void TProgramManager::AddItem(const QString &commandLine, const QString &name, const QString &iconPath, int iconIndex,
    const QString &defaultFolder, const QString &hotKey)
{
    Connect();
    if (m_group.isEmpty())
        return;
    Q_UNUSED(iconPath);
    Q_UNUSED(iconIndex);
    Q_UNUSED(hotKey);
    // The command line: the quoted program, then its arguments.
    QString program = commandLine;
    QString arguments;
    if (commandLine.startsWith(u'"')) {
        // For "C:\App\a.exe" in quotes followed by /s, the closing quote is at 13, so the program
        // is the 12 characters before it and /s remains as the argument. Without a leading quote
        // the whole text is the program.
        const qsizetype end = commandLine.indexOf(u'"', 1);
        program = commandLine.mid(1, end - 1);
        arguments = end >= 0 ? commandLine.mid(end + 1).trimmed() : QString();
    }
    const QString path = groupFolder(m_group) + u'/' + name + QStringLiteral(".desktop");
    const QString text = DesktopEntryText(name, NativePath(program), arguments, NativePath(unquote(defaultFolder)));
    if (!kwa::wholefile::write(path, text.toUtf8()).isEmpty())
        throw EAIPMCannotAddItem(
            translateText(QStringLiteral("The TProgramManager object was unable to add the following program item: ")) + name
            + formatText(translateText(QStringLiteral(" to the following group: %s. The arguments passed to ")
                             + QStringLiteral(" Program Manager were: %s")),
                {m_group, commandLine}));
    SelectGroup(m_group);
}

// Removes the old item only; the caller adds the new one with AddItem. An item that is not there
// is no error.
void TProgramManager::ReplaceItem(const QString &name)
{
    Connect();
    if (m_group.isEmpty())
        return;
    const QString path = groupFolder(m_group) + u'/' + name + QStringLiteral(".desktop");
    if (QFile::exists(path) && !QFile::remove(path))
        throw EAIPMCannotReplaceItem(formatText(translateText(QStringLiteral("The TProgramManager object was unable to "
                                                                             "replace the following program item: %s to "
                                                                             "the following group: %s")),
            {name, m_group}));
    SelectGroup(m_group);
}

void TProgramManager::GetGroups(QStringList &groups)
{
    Connect();
    groups = QDir(NativePath(ProgramMenuFolder())).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

int TProgramManager::ItemCount() const
{
    return m_lines.size() < 2 ? 0 : int(m_lines.size()) - 1;
}

QString TProgramManager::ItemField(int index, int fieldNo) const
{
    // Index 0 is the group's own line and is refused here along with numbers past the end.
    if (index < 1 || index > ItemCount())
        return {};
    const QString field = GetField(m_lines[index], fieldNo, u',');
    return fieldNo == 1 || fieldNo == 2 ? unquote(field) : field;
}

int TProgramManager::FindItem(const QString &name) const
{
    for (int i = 1; i <= ItemCount(); ++i) {
        if (ItemField(i, 1) == name)
            return i;
    }
    return -1;
}

} // namespace kwa::installer
