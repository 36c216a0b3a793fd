#pragma once

#include <QDialog>
#include <QList>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QTabWidget;
class TVantillEdit;

// The pending queue's retry values as the shell sees them: from the queue
// when the polling data model provides it (GetRetries / SetRetries), else
// from the settings file's section "History" ("InitRetry" 1, "DefRetry" 1,
// "WaitTime" 30 when missing).
QList<int> CurrentRetries();
void GiveQueueRetries(int initRetry, int defRetry, int waitTime);

// The default of the settings key "KwaExport"/"Headers": true, as the item
// listing export reads it, so that a listing has its header line until the
// user turns it off.
constexpr bool KwaExportHeadersDefault = true;

// A radio group: a titled box of radio buttons with an index.
class TRadioGroup;

// "Preferences": the poll export format, the retry rules, the calendar switch,
// the financial report option and the item listing options; the modem
// properties and the clearing of the history and pending tables.
//
// "&OK" stores what is set on both pages, whichever page shows.
class TfrmFiles : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmFiles(QWidget *parent = nullptr);
    ~TfrmFiles() override;

    QTabWidget *Notebook;
    QGroupBox *rgExportType;
    QCheckBox *cbAppendCommErr;
    TVantillEdit *edInitRetry;
    TVantillEdit *edDefRetry;
    TVantillEdit *edWaitTime;
    QCheckBox *cbCalendarActive;
    QCheckBox *cbKwa3000Fncl;
    QCheckBox *cbHeaders;
    QCheckBox *cbDefault;
    QGroupBox *rgListingOptions;
    QPushButton *btnProperties;
    QPushButton *btnClearHistory;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    int ExportTypeIndex() const;
    void SetExportTypeIndex(int index);
    int ListingIndex() const;
    void SetListingIndex(int index);

    void btnOKClick();
    void btnClearHistoryClick();

private:
    QButtonGroup *m_exportType;
    QButtonGroup *m_listing;
};

// "Communications Setup": the three retry values for the running program,
// written to "History.txt" in the data folder.
class TfmCommSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TfmCommSetup(QWidget *parent = nullptr);

    TVantillEdit *edInitRetry;
    TVantillEdit *edDefRetry;
    TVantillEdit *edWaitTime;
    QPushButton *btnProperties;
    QPushButton *btnAccept;
    QPushButton *btnCancel;

    void btnAcceptClick();
};

// "&Properties": the modem device (a serial port) chosen by the user, stored
// in the registry (HKCU "Software\KwaParlan\Modem", value "Device"). A
// cancelled choice changes nothing.
void ModemProperties(QWidget *parent);
