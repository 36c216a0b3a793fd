/*
 * Builds the About window and the two text lines it shows about the machine. The constructor fills
 * a column of labels, asking OperatingSystemText and InstalledMemoryText for their lines, and
 * hides the yellow mark before it looks for the attachment. The mark appears when the first line
 * of the extracted session matches; an EJrtError during that reading leaves it hidden and the rest
 * of the window as built.
 */
#include "app/about_box.h"

#include "app/exe_attachment.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStringList>
#include <QSysInfo>
#include <QVBoxLayout>

// Keeps two numbers of the kernel version: type "linux" with version "6.1.0-13" gives "Linux 6.1".
// A part that is absent or not a plain number reads as 0.
QString OperatingSystemText()
{
    const QStringList parts = QSysInfo::kernelVersion().split(u'.');
    QString name = QSysInfo::kernelType();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return QStringLiteral("%1 %2.%3").arg(name).arg(parts.value(0).toInt()).arg(parts.value(1).toInt());
}

QString InstalledMemoryText()
{
    qlonglong kilobytes = 0;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // Read in one go, because files under /proc report a size of 0 and a loop that asks for
        // the end of the file could stop at once.
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemTotal:")) {
                // "MemTotal:  16318480 kB" loses its nine-character label, is trimmed and cut at
                // the blank, which leaves 16318480. Without such a line the count stays 0.
                kilobytes = line.mid(9).trimmed().split(' ').value(0).toLongLong();
                break;
            }
        }
    }
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(kilobytes) + QStringLiteral(" KB");
}

TAboutBox::TAboutBox(QWidget *parent, const QString &exeFile)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Polling"));
    auto *layout = new QVBoxLayout(this);
    const auto label = [&](const QString &name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        layout->addWidget(l);
        return l;
    };
    label(QStringLiteral("ProductTitle"), QStringLiteral("KwaParlan - polling and programming for Kwa registers"));
    label(QStringLiteral("Contact"), QStringLiteral("Vantill Systems"));
    ProductName = label(QStringLiteral("ProductName"), QCoreApplication::applicationName());
    Version = label(QStringLiteral("Version"), QStringLiteral("VERSION: ") + QCoreApplication::applicationVersion());
    OSVersion = label(QStringLiteral("OSVersion"), OperatingSystemText());
    label(QStringLiteral("MemoryCaption"), QStringLiteral("Memory Available to Windows:"));
    PhysMem = label(QStringLiteral("PhysMem"), InstalledMemoryText());
    PreRelease = label(QStringLiteral("PreRelease"), QStringLiteral("Pre-Release Version"));
    PreRelease->setStyleSheet(QStringLiteral("QLabel { background-color: yellow; }"));
    PreRelease->setVisible(false);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    layout->addWidget(OKButton);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // The pre-release mark; a program without the session (the usual case)
    // keeps it hidden and says nothing.
    try {
        TJrtExeAttachment attachment;
        if (!exeFile.isEmpty())
            attachment.SetExeFile(exeFile);
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        attachment.SetTargetStream(&stream);
        attachment.Extract(QStringLiteral("PreReleaseData"));
        stream.seek(0);
        // readLine keeps the line break, so the comparison has to trim it off.
        const QByteArray first = stream.readLine();
        PreRelease->setVisible(QString::fromLatin1(first).trimmed() == QStringLiteral("PRERELEASE"));
    } catch (const EJrtError &) {
        PreRelease->setVisible(false);
    }
}

void ShowAboutBox()
{
    TAboutBox box(nullptr);
    box.exec();
}
