#pragma once

#include <QString>

// The drive mapping: every fixed Windows path of the system goes through here.
//
// A root folder (KWA_ROOT, default $XDG_DATA_HOME/KwaParlan) stands for drive
// C:, so "C:\Program Files\X" is "$KWA_ROOT/Program Files/X"; other drive
// letters live under "$KWA_ROOT/drives/<letter>" (lower-case letter). Names are
// matched without regard to case where the file or folder already exists, as
// the original file system did. Any thread may call these functions.
namespace kwa::paths {

// The root folder standing for drive C:, absolute, without trailing slash.
QString root();

// Maps a Windows path to a native one. "C:\a\b", "c:/a/b" and "\a\b" (drive
// C: implied) map under the root; "D:\x" maps under root/drives/d; a path
// without drive and without leading separator is relative and keeps being
// relative (backslashes become slashes). "." and ".." are applied; ".." never
// climbs above a drive. A native absolute path that already lies under the root
// keeps its place, so mapping a mapped path changes nothing. Each existing
// component is looked up without case; missing components keep the case given.
QString toNative(const QString &windowsPath);

// The native path toNative answers for a Windows path whose components all
// exist as given (the root's folders joined with the components as they
// stand); empty for a relative path and for one that climbs (".."). A caller
// that finds a file there with one stat() knows toNative would have named it.
QString toNativeAsGiven(const QString &windowsPath);

// A file name that a user typed or that a stored setting holds (a schedule's
// export file, for one), as a native path. A name with a drive letter
// ("C:\out\x.txt") or rooted on the drive ("\out\x.txt") goes through
// toNative; a native absolute path ("/home/x.txt", as a file dialog gives it)
// stays where it is; a bare name ("x.txt") or a name with a folder but no
// root ("out\x.txt") lies in the program's folder (workFolder), which the
// original was started in, never in this process's current folder; its ".."
// climbs no higher than the top of the drive that folder lies on (the root
// for C:), or than the program's folder itself when that lies outside the
// root, so that a relative name never leads out of its drive. A
// backslash always separates folders, so no file name ever holds one.
// Existing components of a mapped or a relative name are found without case.
// Everything that deletes, reads
// or writes such a name maps it here, so that all of them meet the same file;
// mapping a mapped name changes nothing.
QString userFile(const QString &name);

// The Windows form of a native path under the root ("C:\Program Files\X");
// a path outside the root is returned with slashes turned into backslashes.
QString toWindows(const QString &nativePath);

// The existing file or folder that matches the native path without regard to
// case, component by component; an empty string when none exists.
QString findExisting(const QString &nativePath);

// The program's own folder (native, no trailing slash): KWA_PROGRAM_DIR when
// set, else "C:\Program Files\KwaParlan" mapped under the root.
QString programFolder();

// The full native path of the program file inside programFolder():
// the folder, "/" and the application name followed by ".exe" as the original
// named it (only its folder and base name are used).
QString programFile();

// The folder of the files the program writes under a bare name (the work
// files of register exchanges, the serial port's trace and log): the
// program's own folder, which the original was started in, never the folder
// this process happened to be started from. Created when missing.
QString workFolder();

} // namespace kwa::paths
