#pragma once

// What the files of the keyboard designer's windows share.

#include <QAction>
#include <QMenu>
#include <QString>

#include <cmath>

namespace kwa::pep_ui {

inline int Round(double value)
{
    return int(std::lround(value));
}

inline QAction *AddAction(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace kwa::pep_ui
