#pragma once

// Short forms for the table descriptions the database tests build.

#include "platform/db/definitions.h"

inline kwa::db::FieldDef fd(const QString &name, kwa::db::FieldKind kind, int size = 0, bool required = false)
{
    return kwa::db::FieldDef {name, kind, size, required};
}

inline kwa::db::IndexDef ix(const QString &name, const QStringList &fields, int options)
{
    return kwa::db::IndexDef {name, fields, options};
}
