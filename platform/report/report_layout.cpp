/*
 * Answers questions about a finished layout and cuts pages that are too high. A band holds no
 * items itself: it marks a run in its page's item list by first index and count, so both numbers
 * must be set anew whenever items move to another page. The text queries walk pages, then bands,
 * and leave the report unchanged; CutLongPages returns a new report.
 */
#include "platform/report/report_layout.h"

#include <algorithm>

namespace kwa::report {

QStringList LaidOutReport::bandTexts(int page, int band) const
{
    const LaidOutPage &p = pages.at(page);
    const PlacedBand &b = p.bands.at(band);
    QList<const PlacedItem *> texts;
    for (int i = b.firstItem; i < b.firstItem + b.itemCount; ++i) {
        if (p.items[i].kind == ItemKind::Text)
            texts.append(&p.items[i]);
    }
    // The 0.01 mm slack keeps boxes that only touch on separate lines: for 0 to 5 and 5 to 10, 5 <
    // 4.99 fails, so they sort by top.
    std::stable_sort(texts.begin(), texts.end(), [](const PlacedItem *a, const PlacedItem *b) {
        // Items on one line (overlapping vertically) go left to right.
        if (a->rect.top() < b->rect.bottom() - 0.01 && b->rect.top() < a->rect.bottom() - 0.01)
            return a->rect.left() < b->rect.left();
        return a->rect.top() < b->rect.top();
    });
    QStringList out;
    for (const PlacedItem *item : texts)
        out.append(item->text);
    return out;
}

QStringList LaidOutReport::lines() const
{
    QStringList out;
    for (int p = 0; p < pages.size(); ++p) {
        for (int b = 0; b < pages[p].bands.size(); ++b) {
            const QStringList texts = bandTexts(p, b);
            if (!texts.isEmpty())
                out.append(texts.join(QLatin1Char('\t')));
        }
    }
    return out;
}

QList<QPair<int, int>> LaidOutReport::bandsNamed(const QString &name) const
{
    QList<QPair<int, int>> out;
    for (int p = 0; p < pages.size(); ++p)
        for (int b = 0; b < pages[p].bands.size(); ++b)
            if (pages[p].bands[b].name == name)
                out.append({p, b});
    return out;
}

const PlacedItem *LaidOutReport::item(int page, const QString &name) const
{
    for (const PlacedItem &i : pages.at(page).items)
        if (i.name == name && i.kind == ItemKind::Text)
            return &i;
    return nullptr;
}

QList<const PlacedItem *> LaidOutReport::items(const QString &name) const
{
    QList<const PlacedItem *> out;
    for (const LaidOutPage &p : pages)
        for (const PlacedItem &i : p.items)
            if (i.name == name && i.kind == ItemKind::Text)
                out.append(&i);
    return out;
}

QSizeF LaidOutReport::paperOf(int page) const
{
    // A size counts as empty when either side is zero or less, which is also true of a default
    // QSizeF.
    const QSizeF own = pages.at(page).paper;
    return own.isEmpty() ? paper : own;
}

LaidOutReport CutLongPages(const LaidOutReport &report, double longest)
{
    LaidOutReport out = report;
    out.pages.clear();
    for (int p = 0; p < report.pageCount(); ++p) {
        const LaidOutPage &page = report.pages[p];
        const QSizeF size = report.paperOf(p);
        if (size.height() <= longest || longest <= 0) {
            out.pages.append(page);
            continue;
        }
        double start = 0;
        while (true) {
            double end = std::min(size.height(), start + longest);
            // A band starting exactly at start is exempt, so end stays below start and each round
            // advances. With longest 100, height 250 and bands at 0-60, 60-120 and 120-200, the
            // sheets are 0-60, 60-120 and 120-220.
            for (const PlacedBand &band : page.bands)
                if (band.rect.top() > start && band.rect.top() < end && band.rect.bottom() > end)
                    end = band.rect.top();
            LaidOutPage sheet;
            sheet.paper = QSizeF(size.width(), end - start);
            for (const PlacedBand &band : page.bands) {
                // The same slack at both ends puts a band lying on a cut into the lower sheet
                // only.
                if (band.rect.top() < start - 1e-6 || band.rect.top() >= end - 1e-6)
                    continue;
                PlacedBand moved = band;
                moved.rect.translate(0, -start);
                // The items are packed into a new list, so the old index no longer fits.
                moved.firstItem = int(sheet.items.size());
                for (int i = band.firstItem; i < band.firstItem + band.itemCount; ++i) {
                    PlacedItem item = page.items[i];
                    item.rect.translate(0, -start);
                    sheet.items.append(item);
                }
                sheet.bands.append(moved);
            }
            out.pages.append(sheet);
            start = end;
            const bool more = std::any_of(page.bands.begin(), page.bands.end(),
                [start](const PlacedBand &band) { return band.rect.top() >= start - 1e-6; });
            if (!more || start >= size.height())
                break;
        }
    }
    return out;
}

} // namespace kwa::report
