#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The contents of the machine listing (TQrMachine), apart from its drawing:
// landscape Letter, the title "Machine Listing" (with date, time and page
// number in the page header), one detail row per identifier of the machine
// list window in list order. The report layer draws it; an empty listing
// prints nothing.
struct TMachineListingRow
{
    QString Id;
    QString Store;
    QString Machine;
    QString Rom;
    QString ProgId;
    QString Mfg;
    QString Model;
    QString Port;
    QString Baud;
    QString Switch;
    QString SwitchType;

    // The texts in the order of the column headers.
    QStringList Cells() const;
};

struct TMachineListing
{
    QString Title = QStringLiteral("Machine Listing");
    bool Landscape = true;
    QStringList ColumnHeaders {QStringLiteral("Id"), QStringLiteral("Store"), QStringLiteral("Machine"),
        QStringLiteral("ROM "), QStringLiteral("Prog Id"), QStringLiteral("Mfg."), QStringLiteral("Model"),
        QStringLiteral("Port"), QStringLiteral("Baud"), QStringLiteral("Switch"), QStringLiteral("Switch Type")};
    std::vector<TMachineListingRow> Rows;

    bool PrintsNothing() const { return Rows.empty(); }
};

// One row per identifier, each machine from FindMachine (an identifier no
// machine has gives no row); numbers in plain decimal.
TMachineListing BuildMachineListing(const QStringList &ids);
