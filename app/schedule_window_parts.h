#pragma once

#include "platform/widgets/ah_list_box.h"

#include <QDate>
#include <QPushButton>
#include <QString>

#include <cmath>

// What the schedule windows share: the day numbers of the stored dates (days
// since 30 December 1899), the weekday names and the making of named
// controls.
namespace kwa::schedule_ui {

inline const QDate BaseDate(1899, 12, 30);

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
