/*
 * Creates a captioned button under the given parent, names it and appends it to the layout.
 */
#include "platform/ui/push_button.h"

#include <QLayout>
#include <QPushButton>

namespace kwa::ui {

QPushButton *addPushButton(QWidget *parent, QLayout *layout, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // In a dialog, push buttons are auto-default unless this is turned off.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

} // namespace kwa::ui
