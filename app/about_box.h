#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "About Polling": the product name and file version, the operating system,
// the installed memory and, when the running program carries the attached
// session "PreReleaseData" whose first line is "PRERELEASE", the mark
// "Pre-Release Version".
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    // `exeFile`: the program file to read the attachment from; empty for the
    // running program.
    explicit TAboutBox(QWidget *parent = nullptr, const QString &exeFile = QString());

    QLabel *ProductName;
    QLabel *Version;
    QLabel *OSVersion;
    QLabel *PhysMem;
    QLabel *PreRelease;
    QPushButton *OKButton;
};

// Shows the About window modally and frees it.
void ShowAboutBox();

// The operating system line ("Linux 6.1") and the installed memory
// ("16,318,480 KB").
QString OperatingSystemText();
QString InstalledMemoryText();
