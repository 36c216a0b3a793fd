#pragma once

#include "platform/ini/ini_file.h"

#include <QString>

#include <memory>

// The program's settings file: one INI file that every part of the program
// reads its options from, a section per topic.
//
// Where it is: when the database engine's shared folder
// "C:\Program Files\Borland\Common Files\BDE" exists (through the drive mapping),
// the file "ipkw624.cgr" in that folder; otherwise "ipkw626.cgr" in the folder of
// the program file. The choice is made afresh at every open.

// The native path of the settings file, chosen as above.
QString SettingsFilePath();

// Opens the settings file on a section: the section is made to exist (the file
// is created with its folder when missing) and becomes the current section, so
// that every read and write of the caller goes to a key of it. The caller owns
// the object. A file that cannot be created or written raises kwa::EIniError.
std::unique_ptr<kwa::IniSection> OpenSettingsFile(const QString &section);
