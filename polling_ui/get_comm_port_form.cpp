/*
 * Offers eight direct ports and the modem devices in one editable list and keeps the last choice
 * as either a port number or a device name. GetPort and FormActivate both run Choose, which shows
 * the kept choice and returns the trimmed text, then Take, which turns that text into the form's
 * fields. Choice goes the other way, so a direct port comes back spelled with DirectPrefix however
 * it was typed.
 */
#include "polling_ui/get_comm_port_form.h"

#include "platform/serial/modem_dialler.h"
#include "platform/ui/message_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString DirectPrefix = QStringLiteral("Direct to COM");

} // namespace

TfmGetCommPort::TfmGetCommPort(QWidget *parent)
    : QDialog(parent)
    , m_devices(new QComboBox(this))
{
    setObjectName(QStringLiteral("fmGetCommPort"));
    setWindowTitle(QStringLiteral("Device Selection"));
    m_devices->setObjectName(QStringLiteral("cbxDevice"));
    m_devices->setEditable(true);
    for (int port = 1; port <= 8; ++port)
        m_devices->addItem(DirectPrefix + QString::number(port));
    m_devices->addItems(kwa::serial::ModemDialler::deviceNames());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("btnBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(QStringLiteral("Device:"), this);
    caption->setBuddy(m_devices);
    layout->addWidget(caption);
    layout->addWidget(m_devices);
    layout->addWidget(buttons);
}

TfmGetCommPort::~TfmGetCommPort() = default;

QString TfmGetCommPort::Choice() const
{
    return m_direct ? DirectPrefix + QString::number(m_portNumber) : m_device;
}

QString TfmGetCommPort::Choose()
{
    // The entry shown is the current one, so that the arrow keys go on
    // from it; a device that is no entry is shown as typed.
    const QString choice = Choice();
    const int entry = m_devices->findText(choice, Qt::MatchFixedString);
    if (entry >= 0)
        m_devices->setCurrentIndex(entry);
    else
        m_devices->setCurrentText(choice);
    if (exec() != QDialog::Accepted)
        return QString();
    return m_devices->currentText().trimmed();
}

void TfmGetCommPort::Take(const QString &entry)
{
    bool ok = false;
    // The prefix matches in any case and spaces around the number are dropped: "direct to com 12"
    // gives 12, although the list ends at 8. Without a number above zero after the prefix, the
    // whole text is kept as a device name.
    const int number = entry.startsWith(DirectPrefix, Qt::CaseInsensitive)
        ? entry.mid(DirectPrefix.size()).trimmed().toInt(&ok)
        : 0;
    if (ok && number > 0) {
        m_direct = true;
        m_portNumber = number;
        m_device.clear();
    } else {
        // The port number keeps its last value here; m_direct alone tells which of the two fields
        // counts.
        m_direct = false;
        m_device = entry;
    }
}

bool TfmGetCommPort::GetPort(QString &text)
{
    const QString chosen = Choose();
    // A blank entry confirmed with OK ends here too, as Choose trims it to nothing; the form keeps
    // its port.
    if (chosen.isEmpty())
        return false;
    Take(chosen);
    text = chosen;
    return true;
}

void TfmGetCommPort::FormActivate()
{
    const QString chosen = Choose();
    if (!chosen.isEmpty())
        Take(chosen);
}

void TfmGetCommPort::Button1Click()
{
    kwa::ui::showMessage(m_direct ? QStringLiteral("Direct to Com") + QString::number(m_portNumber) : m_device);
}
