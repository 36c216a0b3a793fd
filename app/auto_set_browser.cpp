/*
 * Steps through the lines of the auto sets and shows one at a time with its schedules and a
 * description in words. ShowAutoSet is the centre: the buttons change the list or the position and
 * then call it to refresh the window. New and Edit fill the shared editor dialog with Preset and
 * run it; the editor itself appends the accepted line to the same list. Both the list and the
 * editor are held by reference and must outlive the window.
 */
#include "app/auto_set_browser.h"

#include "app/auto_schedule_window.h"
#include "app/clock.h"
#include "app/schedule.h"
#include "app/schedule_window_parts.h"
#include "core/value_formats.h"
#include "platform/ui/message_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace kwa::schedule_ui;

// --- TAutoBrowser ---------------------------------------------------------------------------

QStringList DescribeAutoSet(const TAutoSet &set)
{
    QStringList lines;
    lines << QStringLiteral("Date range for this set: ");
    lines << FormatShortDate(set.Start) + QStringLiteral(" to ") + FormatShortDate(set.End) + QStringLiteral(".");
    // Each chosen day adds its name and a comma with a blank, and the last two characters are cut
    // off before the full stop. With no day chosen there is nothing to cut and the line is a
    // single ".".
    auto daysLine = [&set] {
        QString text;
        for (int i = 0; i < 7; ++i) {
            if (set.Days[size_t(i)])
                text += QLatin1String(WeekdayNames[i]) + QStringLiteral(", ");
        }
        text.chop(2);
        return text + QStringLiteral(".");
    };
    // N = 0 and N = 1 have meanings of their own for daily sets, so they are tested before the
    // general "every N days".
    if (set.Kind == 1 && set.N == 0) {
        lines << QStringLiteral("Performed every week on the following days:") << daysLine();
    } else if (set.Kind == 1 && set.N == 1) {
        lines << QStringLiteral("Performed every day.");
    } else if (set.Kind == 1) {
        lines << QStringLiteral("Performed on every %1 days.").arg(set.N);
    } else if (set.Kind == 2) {
        lines << QStringLiteral("Performed every %1 weeks on the following days:").arg(set.N) << daysLine();
    } else {
        const int d = set.N;
        // 11, 12 and 13 match none of the listed numbers and fall through to "-th"; 22 gives
        // "Performed every 22-nd day of the month."
        const QString suffix = (d == 1 || d == 21 || d == 31) ? QStringLiteral("-st day of the month.")
            : (d == 2 || d == 22)                            ? QStringLiteral("-nd day of the month.")
            : (d == 3 || d == 23)                            ? QStringLiteral("-rd day of the month.")
                                                             : QStringLiteral("-th day of the month.");
        lines << QStringLiteral("Performed every %1").arg(d) + suffix;
    }
    return lines;
}

TAutoBrowser::TAutoBrowser(QStringList &autoSets, TfrmAutoSchedule &editor, QWidget *parent)
    : QDialog(parent)
    , m_autoSets(autoSets)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("AutoBrowser"));
    setWindowTitle(QStringLiteral("Auto scheduled sets browser"));
    AddHelpKey(this, AutoSetTopic);
    auto *layout = new QVBoxLayout(this);
    auto *lblHint
        = new QLabel(QStringLiteral("Use the arrow keys to move between the sets, New to create a new set"), this);
    layout->addWidget(lblHint);
    edtSet = new QLineEdit(this);
    lblHint->setBuddy(edtSet);
    edtSet->setObjectName(QStringLiteral("edtSet"));
    edtSet->setReadOnly(true);
    layout->addWidget(edtSet);
    lstSet = MakeList(this, "lstSet");
    layout->addWidget(lstSet);
    memDescription = new QPlainTextEdit(this);
    memDescription->setObjectName(QStringLiteral("memDescription"));
    memDescription->setReadOnly(true);
    layout->addWidget(memDescription);
    auto *buttons = new QHBoxLayout;
    btnPrevious = MakeButton(this, "btnPrevious", QStringLiteral("Previous"));
    btnNext = MakeButton(this, "btnNext", QStringLiteral("Next"));
    btnNew = MakeButton(this, "btnNew", QStringLiteral("New"));
    btnEdit = MakeButton(this, "btnEdit", QStringLiteral("Edit"));
    btnDelete = MakeButton(this, "btnDelete", QStringLiteral("Delete"));
    btnClose = MakeButton(this, "btnClose", QStringLiteral("Close"));
    for (QPushButton *b : {btnPrevious, btnNext, btnNew, btnEdit, btnDelete, btnClose})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // The step may run past either end; ShowAutoSet brings the number back into range.
    connect(btnPrevious, &QPushButton::clicked, this, [this] { ShowAutoSet(m_k - 1); });
    connect(btnNext, &QPushButton::clicked, this, [this] { ShowAutoSet(m_k + 1); });
    connect(btnNew, &QPushButton::clicked, this, &TAutoBrowser::btnNewClick);
    connect(btnEdit, &QPushButton::clicked, this, &TAutoBrowser::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TAutoBrowser::btnDeleteClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Has to be called before the browser is shown: it supplies the names the sets are matched against
// and fills the window for the first time.
void TAutoBrowser::SetSchedules(const QStringList &allIds)
{
    m_ids = allIds;
    ShowAutoSet(m_autoSets.isEmpty() ? 0 : 1);
}

void TAutoBrowser::ShowAutoSet(int k)
{
    const int n = int(m_autoSets.size());
    // The empty list needs its own case, because std::clamp requires a lower bound that is not
    // above the upper one. With 3 sets, k = 4 shows set 3 and k = 0 shows set 1.
    m_k = n == 0 ? 0 : std::clamp(k, 1, n);
    edtSet->setText(QStringLiteral("Set %1 of %2").arg(m_k).arg(n));
    lstSet->clear();
    memDescription->clear();
    if (m_k > 0) {
        const QString &line = m_autoSets[m_k - 1];
        // The names before the "=" are turned into positions in m_ids and back, which gives them
        // the order and spelling of m_ids and leaves out names it does not contain.
        lstSet->addItems(IdsOfSet(AutoSetSchedules(line.left(line.indexOf(QLatin1Char('='))), m_ids), m_ids));
        memDescription->setPlainText(DescribeAutoSet(ParseAutoSet(line)).join(QLatin1Char('\n')));
    }
    btnNext->setEnabled(m_k < n);
    btnPrevious->setEnabled(m_k > 1);
    btnDelete->setEnabled(n > 0);
}

void TAutoBrowser::btnNewClick()
{
    TAutoSet preset;
    preset.Kind = 1;
    preset.N = 0;
    // floor drops the time of day, so the new set starts and ends today.
    preset.Start = preset.End = std::floor(ProgramClock().Now());
    m_editor.Preset(m_ids, {}, preset);
    m_editor.exec();
    // An accepted set was appended, so the last one is the new one. After Cancel the browser also
    // moves to the last set.
    ShowAutoSet(int(m_autoSets.size()));
}

// The editor can only append, so an edit is a removal followed by an append: the changed set moves
// to the end of the list. On Cancel the old line goes back to its former place.
void TAutoBrowser::btnEditClick()
{
    if (m_k == 0) {
        kwa::ui::messageDlg(QStringLiteral("No sets available!"), kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
        return;
    }
    const int index = m_k - 1;
    // Taken as a copy, because the entry is removed from the list below and may have to be put
    // back.
    const QString old = m_autoSets[index];
    const TAutoSet set = ParseAutoSet(old);
    m_editor.Preset(m_ids, IdsOfSet(AutoSetSchedules(set.Ids, m_ids), m_ids), set);
    m_autoSets.removeAt(index);
    if (m_editor.exec() == QDialog::Accepted) {
        ShowAutoSet(int(m_autoSets.size()));
    } else {
        m_autoSets.insert(index, old);
        ShowAutoSet(m_k);
    }
}

void TAutoBrowser::btnDeleteClick()
{
    if (m_k == 0)
        return;
    if (kwa::ui::messageDlg(QStringLiteral("Are you sure you want to delete this AutoSchedSets set?"),
            kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Yes | kwa::ui::DialogButton::No)
        != kwa::ui::ModalResult::Yes)
        return;
    m_autoSets.removeAt(m_k - 1);
    // The same number now means the set that followed. After deleting set 3 of 3 it is limited to
    // 2, and after the last remaining set to 0.
    ShowAutoSet(m_k);
}
