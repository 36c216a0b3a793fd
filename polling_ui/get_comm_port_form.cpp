#include "polling_ui/get_comm_port_form.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

QStringList &TfmGetCommPort::ModemDevices()
{
    static QStringList devices;
    return devices;
}

TfmGetCommPort::TfmGetCommPort(QWidget *parent)
    : QDialog(parent)
    , m_devices(new QComboBox(this))
{
    setObjectName(QStringLiteral("fmGetCommPort"));
    setWindowTitle(QStringLiteral("Device Selection"));
    m_devices->setObjectName(QStringLiteral("cbxDevice"));
    m_devices->setEditable(true);
    for (int port = 1; port <= 8; ++port)
        m_devices->addItem(QStringLiteral("Direct to COM%1").arg(port));
    m_devices->addItems(ModemDevices());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("btnBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Device:"), this));
    layout->addWidget(m_devices);
    layout->addWidget(buttons);
}

TfmGetCommPort::~TfmGetCommPort() = default;

bool TfmGetCommPort::GetPort(QString &text)
{
    m_devices->setCurrentText(m_choice);
    if (exec() != QDialog::Accepted)
        return false;
    const QString chosen = m_devices->currentText().trimmed();
    if (chosen.isEmpty())
        return false;
    m_choice = chosen;
    text = chosen;
    return true;
}
