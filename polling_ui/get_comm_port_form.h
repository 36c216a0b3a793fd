#pragma once

#include <QDialog>
#include <QString>

class QComboBox;

// The port chooser of the machine window, "Device Selection": the direct
// ports ("Direct to COM1" to "Direct to COM8") and the modem devices the
// dialler knows (kwa::serial::ModemDialler::deviceNames); a modem device may
// also be typed. The chosen entry's text is the machine's port.
//
// The form keeps its own port: a direct port (COM3 when it is made) or a
// modem device.
//
// One thread.
class TfmGetCommPort : public QDialog
{
    Q_OBJECT

public:
    explicit TfmGetCommPort(QWidget *parent = nullptr);
    ~TfmGetCommPort() override;

    // Shows the dialog, preselected on the form's own port. OK: the form's
    // port takes the choice, `text` the entry's text, true. Cancel: false,
    // `text` unchanged.
    bool GetPort(QString &text);
    // The same dialog, the choice kept by the form only.
    void FormActivate();
    // Tells the current choice: "Direct to Com" + the port number for a
    // direct port, else the modem device.
    void Button1Click();

    // The current choice as a machine's port: "Direct to COM" + number, or
    // the modem device.
    QString Choice() const;
    bool Direct() const { return m_direct; }
    int PortNumber() const { return m_portNumber; }
    QString Device() const { return m_device; }
    QComboBox *cbxDevice() const { return m_devices; }

private:
    // Runs the dialog; the chosen entry's text, empty when cancelled.
    QString Choose();
    void Take(const QString &entry);

    QComboBox *m_devices;
    bool m_direct = true;
    int m_portNumber = 3;
    QString m_device;
};
