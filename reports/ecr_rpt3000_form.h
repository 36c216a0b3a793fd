#pragma once

#include "reports/ecr_rpt_form.h"

// The base of every report form of the Kwa 3000 line: TitleBand1 is the
// title band (printed once, framed on all four sides) and adds the
// transaction number, the pre-polled mark, the polled register and the three
// register rows (Courier New 8, register n from character 3(n-1)):
// lblTransNum1/dbTransNum, lblPrePoll1/lblPrePoll2, lblPoldRegTtl/
// lblPolledReg, lblInReange/lblInIRC2 (bit 0: in range),
// lblPrePolledTerms/lblInIRC3 (bit 1: pre-polled), lblPrevZ/lblInIRC4
// (bit 2: previous Z).
//
// ShowTableColumns makes it the form of a report that has no form of its
// own yet: titled with the report's name, a column per field of TheTable
// (beside "Poll Id"), or, for a wide table, each row as a block of
// "field: value" pairs.
class TQrEcrRpt3000 : public TQrEcrRpt
{
    Q_OBJECT

public:
    explicit TQrEcrRpt3000(tEcrRpt &owner, QObject *parent = nullptr);
    ~TQrEcrRpt3000() override;

    void ShowTableColumns();

    // The three register rows of "Misc Data 1" (24 bytes; missing bytes are
    // zero): for bits 0, 1 and 2, 72 characters each.
    static QStringList RegisterRows(const QByteArray &flags);

    kwa::report::Label *lblTransNum1;
    kwa::report::DataText *dbTransNum;
    kwa::report::Label *lblPrePoll1;
    kwa::report::Label *lblPrePoll2;
    kwa::report::Label *lblPoldRegTtl;
    kwa::report::Label *lblPolledReg;
    kwa::report::Label *lblInReange;
    kwa::report::Label *lblInIRC2;
    kwa::report::Label *lblPrePolledTerms;
    kwa::report::Label *lblInIRC3;
    kwa::report::Label *lblPrevZ;
    kwa::report::Label *lblInIRC4;

protected:
    void TitleBand1BeforePrint(kwa::report::Band &band, bool &print) override;
    void TheTableBound(kwa::db::Table *table) override;

private:
    void BuildColumns(kwa::db::Table &table);
    bool m_showColumns = false;
    bool m_columnsBuilt = false;
};
