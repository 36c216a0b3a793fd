#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The program's help: a help file in the program's folder ("Qd4help.hlp" for
// the main program), opened at a topic.
//
// Installed help is looked up in the program's folder (names matched without
// case): first a folder named as the help file without its extension holding
// one page per topic ("Qd4help/Contents.html"), then the help file itself. The
// page or file found is handed to the desktop to open. Without installed help
// the user is told "No help is installed.".
//
// Everything here runs on the program's one thread.
namespace kwa::help {

void setHelpFile(const QString &fileName);
QString helpFile();

// The native path of the installed help for a topic; empty when no help is
// installed.
QString installedHelp(const QString &topic);

// Opens the topic; false, after telling the user, when no help is installed
// or the desktop could not open it.
bool showTopic(const QString &topic);

// Hands a file or folder to the desktop to open (the data folder of the Data
// menu, the help pages). Tests replace the opener; an empty opener restores
// the desktop's.
using Opener = std::function<bool(const QUrl &url)>;
void setOpener(Opener opener);
bool openExternal(const QUrl &url);

} // namespace kwa::help
