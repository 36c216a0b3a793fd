#pragma once

#include "platform/help/help_system.h"
#include "platform/widgets/ah_list_box.h"

#include <QDate>
#include <QPushButton>
#include <QShortcut>
#include <QString>
#include <QVariant>

#include <cmath>

// What the schedule windows share: the day numbers of the stored dates (days
// since 30 December 1899), the weekday names, the calendar dialogs' help key
// and the making of named controls.
namespace kwa::schedule_ui {

inline const QDate BaseDate(1899, 12, 30);

inline constexpr char HelpTopicProperty[] = "helpTopic";

inline const char *const WeekdayNames[7]
    = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

inline QDate DateOf(double day)
{
    return BaseDate.addDays(qint64(std::floor(day)));
}

inline double DayOf(const QDate &date)
{
    return double(BaseDate.daysTo(date));
}

// The help topic of the auto-set dialogs.
inline const QString AutoSetTopic = QStringLiteral("setup__cal_func_auto_sched_set");

// F1 opens the help topic of the part of the window that has the focus: the
// nearest widget from the focus up that names one, else the window's.
inline void AddHelpKey(QWidget *window, const QString &topic)
{
    window->setProperty(HelpTopicProperty, topic);
    auto *key = new QShortcut(QKeySequence::HelpContents, window);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        QString shown = window->property(HelpTopicProperty).toString();
        for (QWidget *w = window->focusWidget(); w && w != window; w = w->parentWidget()) {
            const QVariant named = w->property(HelpTopicProperty);
            if (named.isValid()) {
                shown = named.toString();
                break;
            }
        }
        kwa::help::showTopic(shown);
    });
}

inline QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

inline TAHListBox *MakeList(QWidget *parent, const char *name)
{
    auto *list = new TAHListBox(parent);
    list->setObjectName(QLatin1String(name));
    return list;
}

} // namespace kwa::schedule_ui
