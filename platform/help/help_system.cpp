/*
 * Finds the help for a topic below the program's folder and passes it to the opener that was set,
 * or to the desktop when there is none. The file name and the opener are function-local statics;
 * until a file name is set, every lookup comes back empty.
 */
#include "platform/help/help_system.h"

#include "platform/paths/paths.h"
#include "platform/ui/message_dialogs.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace kwa::help {

namespace {

QString &fileName()
{
    static QString name;
    return name;
}

Opener &opener()
{
    static Opener current;
    return current;
}

} // namespace

void setHelpFile(const QString &name)
{
    fileName() = name;
}

QString helpFile()
{
    return fileName();
}

QString installedHelp(const QString &topic)
{
    if (fileName().isEmpty())
        return QString();
    const QString folder = paths::programFolder();
    // Only the last extension is cut off: "a.b.hlp" gives the folder "a.b".
    const QString base = QFileInfo(fileName()).completeBaseName();
    // The topic becomes part of a path, so one with a separator or ".." skips the page lookup and
    // gets the help file itself, as does an empty topic.
    if (!topic.isEmpty() && !topic.contains(u'/') && !topic.contains(u'\\') && !topic.contains(QStringLiteral(".."))) {
        const QString page = paths::findExisting(folder + u'/' + base + u'/' + topic + QStringLiteral(".html"));
        if (!page.isEmpty() && QFileInfo(page).isFile())
            return page;
    }
    const QString file = paths::findExisting(folder + u'/' + fileName());
    if (!file.isEmpty() && QFileInfo(file).isFile())
        return file;
    return QString();
}

bool showTopic(const QString &topic)
{
    const QString path = installedHelp(topic);
    if (path.isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("No help is installed."));
        return false;
    }
    if (!openExternal(QUrl::fromLocalFile(path))) {
        kwa::ui::showMessage(QStringLiteral("The help file %1 could not be opened.").arg(path));
        return false;
    }
    return true;
}

void setOpener(Opener newOpener)
{
    opener() = std::move(newOpener);
}

bool openExternal(const QUrl &url)
{
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace kwa::help
