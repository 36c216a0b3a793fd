#pragma once

#include <QDialog>
#include <QString>

class QComboBox;

// The port chooser of the machine window, "Device Selection": the direct
// ports ("Direct to COM1" to "Direct to COM8") and the modem devices known to
// the program; a modem device may also be typed. The chosen entry's text is
// the machine's port.
//
// One thread.
class TfmGetCommPort : public QDialog
{
    Q_OBJECT

public:
    explicit TfmGetCommPort(QWidget *parent = nullptr);
    ~TfmGetCommPort() override;

    // Shows the dialog, preselected on the form's own port (COM3). OK: the
    // form's port takes the choice, `text` the entry's text, true. Cancel:
    // false, `text` unchanged.
    bool GetPort(QString &text);
    // The current choice: "Direct to COM" + number, or the modem device.
    QString Choice() const { return m_choice; }
    QComboBox *cbxDevice() const { return m_devices; }

    // Modem devices offered besides the direct ports (the program may fill
    // it at start-up).
    static QStringList &ModemDevices();

private:
    QComboBox *m_devices;
    QString m_choice = QStringLiteral("Direct to COM3");
};
