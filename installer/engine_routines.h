#pragma once

#include "installer/install_exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

// The install engine's shared routines: string and path helpers, platform
// queries, registry and INI access. They hold no state; any thread may call
// them, though the engine runs on one.
//
// Paths. The engine keeps paths in Windows form ("C:\Program Files\KwaParlan")
// as the install definition gives them; every file access maps them through
// the drive mapping (platform/paths), so an installation lands under KWA_ROOT.
// A path that starts with "/" is already native and is used as it is.
namespace kwa::installer {

// --- strings and paths ---------------------------------------------------

QString JoinStrings(const QStringList &list, const QString &separator, bool keepLast);
QStringList SplitFields(const QString &text, QChar separator);
int CountFields(const QString &text, QChar separator);
QString GetField(const QString &text, int n, QChar separator);
QString AddTrailingBackslash(const QString &text);
QString RemoveTrailingBackslash(const QString &text);
QString TextAfterColon(const QString &text);
QString CleanFileName(const QString &text);

// The folder part of a path with its final separator ("\" or "/"); empty when none.
QString ExtractFilePath(const QString &path);
// The folder part without the final separator.
QString ExtractFileDir(const QString &path);
// The name after the last separator ("\", "/" or a drive colon).
QString ExtractFileName(const QString &path);
// The extension with its dot (".EXE"), empty when none.
QString ExtractFileExt(const QString &path);
// The path with its extension replaced ("files.1" with ".2" is "files.2").
QString ChangeFileExt(const QString &path, const QString &extension);

// The native path of a Windows path (or of a native one, unchanged).
QString NativePath(const QString &path);
bool FileExists(const QString &path);
bool DirectoryExists(const QString &path);
// Creates a folder and its missing parents; false when it cannot.
bool ForceDirectories(const QString &path);
qint64 FileSize(const QString &path);

// True when the text is a plain file name: not empty, not "." or "..", and no
// folder separator, drive colon or control character in it.
bool IsPlainFileName(const QString &name);

// A file is busy when another process holds it open or holds a lock on it.
bool FileInUse(const QString &path);

// --- dates -----------------------------------------------------------------

// Days since 30 December 1899 in local time, the file system's date stamp,
// rounded down to its two-second resolution.
double DateTimeToFileDate(const QDateTime &time);
QDateTime FileDateToDateTime(double fileDate);
// The last-write time of a file in that form; nothing when it cannot be read.
std::optional<double> FileAge(const QString &path);
// Sets the last-write time of a file; false when it cannot.
bool SetFileAge(const QString &path, double fileDate);
// Compares two stamps at the file system's two-second resolution: -1, 0, 1.
int CompareFileDates(double a, double b);

// --- single-byte text --------------------------------------------------------

QByteArray ToWindows1252(const QString &text);
QString FromWindows1252(const QByteArray &bytes);

// --- platform ----------------------------------------------------------------

// The short form of a path. This file system has no short names: the path itself.
QString ShortPathName(const QString &path);
// 0 Win32s, 1 Windows 95/98, 2 Windows NT 4 or later, 3 Windows NT 3.5x, 4 other.
// The engine reports 2: the behaviour of the later systems.
int WindowsPlatform();
// A new unique file name in the temporary folder with the prefix "bat"; the file
// is created (so the name cannot be taken twice) and deleted again unless keep.
QString TempFileName(bool keep);
// The temporary folder, "C:\Windows\Temp", created when missing.
QString TempFolder();
QString SystemFolder();
QString WindowsFolder();

// --- INI and components ----------------------------------------------------

QString ReadIniString(const QString &file, const QString &section, const QString &key);
// Names the component base, else base + "1", base + "2", ... : a name is refused
// when another child of the same owner already bears it.
void SetUniqueName(QObject *component, const QString &base);

// --- registry ----------------------------------------------------------------

// Root kinds: 0 classes root, 1 current configuration, 2 current user, 3 dynamic
// data, 4 local machine, 5 users. This registry holds the current user and the
// local machine; the other roots have no keys (reads give the default, writes fail).
enum RootKind { rkClassesRoot = 0, rkCurrentConfig = 1, rkCurrentUser = 2, rkDynData = 3, rkLocalMachine = 4, rkUsers = 5 };

// The kind of a root of this registry, and the root of a kind (any kind this
// registry does not hold gives the caller's default).
int RootKindOf(bool localMachine);
bool IsLocalMachineKind(int kind, bool defaultLocalMachine);

void WriteRegString(int root, const QString &key, const QString &name, const QString &value);
void WriteRegInteger(int root, const QString &key, const QString &name, qint32 value);
QString ReadRegString(int root, const QString &key, const QString &name, const QString &defaultValue);
qint32 ReadRegInteger(int root, const QString &key, const QString &name, qint32 defaultValue);
void DeleteRegKeyTree(int root, const QString &key);
bool AddRunOnce(const QString &name, const QString &command, bool unique);

// The RunOnce key of the local machine.
inline const QString RunOnceKey = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");

} // namespace kwa::installer
