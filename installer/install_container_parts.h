#pragma once

#include "installer/engine_routines.h"
#include "installer/path_specifiers.h"

#include <QObject>
#include <QString>

// A destination or archive path: the specifier's folder (when one is set)
// followed by the rest, without a trailing backslash. Shared by the install
// containers and the file containers; private to the installer.
namespace kwa::installer {

inline QString joinSpecifier(TCustomPathSpecifier *type, QObject *obj, const QString &rest)
{
    QString path = type ? type->Path(obj) + rest : rest;
    return RemoveTrailingBackslash(path);
}

} // namespace kwa::installer
