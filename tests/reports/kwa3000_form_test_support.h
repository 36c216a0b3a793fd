#pragma once

// Shared set-up of the Kwa 3000 report form tests: polls decoded by the real
// report classes from record blocks laid out as the register sends them (the
// decoding tests' fixture), presented through the registered forms, and the
// laid-out report read back by band.

#include "platform/report/mask_format.h"
#include "platform/report/report_layout.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reports/all_polls_browser.h"
#include "reports/ecr_rpt_form.h"
#include "tests/reportdata/report_test_support.h"

#include <QFileInfo>

// Packed BCD of `width` bytes: with a sign nibble (C plus, D minus) in the
// last byte, or all digits.
inline QByteArray Bcd(qint64 value, int width, bool sign = true)
{
    QString digits = QString::number(value < 0 ? -value : value);
    if (sign)
        digits = digits.rightJustified(2 * width - 1, QLatin1Char('0')) + (value < 0 ? QLatin1Char('D') : QLatin1Char('C'));
    else
        digits = digits.rightJustified(2 * width, QLatin1Char('0'));
    return QByteArray::fromHex(digits.toLatin1());
}

// A BCD time HHMM.
inline QByteArray BcdTime(int hours, int minutes)
{
    return Bcd(hours * 100 + minutes, 2, false);
}

// Text of a register record, blank-filled to its width.
inline QByteArray Text(const char *text, int width)
{
    return QByteArray(text).leftJustified(width, ' ');
}

class Kwa3000FormTest : public ReportDataTest
{
protected:
    void SetUp() override
    {
        ReportDataTest::SetUp();
        RegisterReportWindows();
        m_savedCurrency = kwa::report::SystemCurrencyFormat();
        kwa::report::SetCurrencyFormat(kwa::report::CurrencyFormat());
    }
    void TearDown() override
    {
        kwa::report::SetCurrencyFormat(m_savedCurrency);
        ReportDataTest::TearDown();
    }

    // Decodes the blocks into a new poll of the report; fails the test when
    // the read fails.
    void decode(tEcrRpt &rpt, const QList<QByteArray> &blocks)
    {
        ASSERT_EQ(decodeBlocks(rpt, blocks), QString());
    }

    // Presents the report's last poll as the browser does (preview), with
    // Zero Skip as given; the laid-out report the preview showed.
    kwa::report::LaidOutReport present(tEcrRpt &rpt, bool zeroSkip)
    {
        ZeroSkip = zeroSkip;
        kwa::report::PreviewHook previews;
        rpt.Present(false, rpt.CurPollId);
        EXPECT_EQ(previews.previewed().size(), 1) << answers.messages().join(QLatin1Char('|')).toStdString();
        return previews.previewed().value(0);
    }

    // Once per form: the preview as above, and the same layout as a PDF.
    kwa::report::LaidOutReport presentAndWritePdf(tEcrRpt &rpt, bool zeroSkip)
    {
        const kwa::report::LaidOutReport layout = present(rpt, zeroSkip);
        const QString pdf = root.file(QStringLiteral("form.pdf"));
        kwa::report::WritePdf(layout, pdf);
        EXPECT_GT(QFileInfo(pdf).size(), 1000);
        EXPECT_GT(layout.pageCount(), 0);
        return layout;
    }

    // The texts of every placed band of that name, one entry a band, cells
    // joined by "|".
    static QStringList bands(const kwa::report::LaidOutReport &layout, const QString &name)
    {
        QStringList out;
        for (const auto &[page, band] : layout.bandsNamed(name))
            out.append(layout.bandTexts(page, band).join(QLatin1Char('|')));
        return out;
    }
    // The title the report shows (QRSysData1).
    static QString title(const kwa::report::LaidOutReport &layout)
    {
        const kwa::report::PlacedItem *item = layout.item(0, QStringLiteral("QRSysData1"));
        return item ? item->text : QString();
    }

    // Every text of the layout stands whole inside its box, and no two texts
    // of a band that share a line run into each other.
    static void expectTextsApart(const kwa::report::LaidOutReport &layout)
    {
        using kwa::report::PlacedItem;
        struct Ink
        {
            const PlacedItem *item;
            double left;
            double right;
        };
        for (const kwa::report::LaidOutPage &page : layout.pages) {
            for (const kwa::report::PlacedBand &band : page.bands) {
                QList<Ink> inks;
                for (int i = band.firstItem; i < band.firstItem + band.itemCount; ++i) {
                    const PlacedItem &item = page.items[i];
                    if (item.kind != kwa::report::ItemKind::Text || item.text.isEmpty() || item.wordWrap)
                        continue;
                    const double width = kwa::report::TextWidth(item.font, item.text);
                    EXPECT_LE(width, item.rect.width() + 0.01)
                        << band.name.toStdString() << " " << item.name.toStdString() << " '"
                        << item.text.toStdString() << "'";
                    double left = item.rect.left();
                    if (item.alignment & Qt::AlignRight)
                        left = item.rect.right() - width;
                    else if (item.alignment & Qt::AlignHCenter)
                        left = item.rect.center().x() - width / 2;
                    inks.append({&item, left, left + width});
                }
                for (int a = 0; a < inks.size(); ++a)
                    for (int b = a + 1; b < inks.size(); ++b) {
                        const QRectF &ra = inks[a].item->rect;
                        const QRectF &rb = inks[b].item->rect;
                        const bool oneLine = ra.top() < rb.bottom() - 0.01 && rb.top() < ra.bottom() - 0.01;
                        const bool apart = inks[a].right <= inks[b].left + 0.01 || inks[b].right <= inks[a].left + 0.01;
                        EXPECT_TRUE(!oneLine || apart)
                            << band.name.toStdString() << ": '" << inks[a].item->text.toStdString() << "' and '"
                            << inks[b].item->text.toStdString() << "'";
                    }
            }
        }
    }

    kwa::ui::TestAnswers answers;

private:
    kwa::report::CurrencyFormat m_savedCurrency;
};
