#pragma once

#include "platform/report/report.h"

#include <memory>

struct TMachineListing;
struct TScriptListing;

// The report forms of the machine and script listings, drawn from their
// contents (polling/machine_listing.h, polling/script_listing.h).

// Landscape Letter: page header with the title, date and time and the page
// number; the column headers; one detail row per machine.
class TQrMachine
{
public:
    explicit TQrMachine(const TMachineListing &listing);
    kwa::report::Report &report() { return m_report; }
    // Previews the listing; an empty listing shows nothing.
    void Preview(QWidget *parent = nullptr);

private:
    kwa::report::Report m_report;
    bool m_empty;
};

// Portrait Letter in hundredths of an inch (the units of the band heights
// the listing laid out): one detail band per script with its id and a memo
// of its actions.
class TQrScript
{
public:
    explicit TQrScript(const TScriptListing &listing);
    kwa::report::Report &report() { return m_report; }
    void Preview(QWidget *parent = nullptr);

private:
    kwa::report::Report m_report;
    bool m_empty;
};
