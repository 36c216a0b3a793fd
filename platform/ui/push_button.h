#pragma once

#include <QString>

class QLayout;
class QPushButton;
class QWidget;

namespace kwa::ui {

// A push button of a window's button panel: named (its objectName), not a
// default button on Enter, added to the layout.
QPushButton *addPushButton(QWidget *parent, QLayout *layout, const char *name, const QString &caption);

} // namespace kwa::ui
