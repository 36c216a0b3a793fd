/*
 * Registers the program windows and print layouts under their class names, and defines two layouts
 * itself. RegisterProgramWindows is the entry point and does its work once per process. The item
 * list layout is built from a table of captions, fields and positions that a single loop turns
 * into bands, while the lookup layout is only a list of fields handed to a general list class.
 * Both are registered as factories, so a layout object is created when its factory is called and
 * not at registration.
 */
#include "programming_ui/program_windows.h"

#include "programming_ui/condiment_tax_windows.h"
#include "programming_ui/frm_ecr_prg_kwa3000_cond_chains_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout.h"
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_macro_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_sale.h"
#include "programming_ui/frm_ecr_prg_kwa3000_recipes_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/frm_ecr_prg_kwa3000_rs232_config_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"
#include "programming_ui/message_windows.h"
#include "programming_ui/register_table_windows.h"
#include "programming_ui/time_attendance_windows.h"

#include <algorithm>

namespace {

// Keeps the order of the pairs. The literals are read as Latin-1, so captions and field names must
// stay within that character set.
QList<QPair<QString, QString>> Captioned(const QList<QPair<const char *, const char *>> &pairs)
{
    QList<QPair<QString, QString>> fields;
    for (const auto &[caption, field] : pairs)
        fields.append({QLatin1String(caption), QLatin1String(field)});
    return fields;
}

// The item list: five lines per item, each a row of captioned values; the
// numbered tax, coupon and shift type values stand in columns under the
// column header "Tax", "Coupon", "Shift Type".
class TfrmEcrPrgKwa3000PluQr : public TFrmEcrPrgMntGrdQr
{
public:
    // Builds the whole layout at construction: heading, column header, then one detail band with
    // four child bands. Positions are horizontal offsets within a band, and the first three
    // numbered columns start 18 apart (62, 80, 98), with the captioned values from 116 on.
    explicit TfrmEcrPrgKwa3000PluQr(QObject *owner)
        : TFrmEcrPrgMntGrdQr(owner)
    {
        using kwa::report::Band;
        using kwa::report::BandType;
        constexpr double Line = 5.0;
        // Where the values stand: the first column, the three numbered
        // columns, then the captioned values of each line from Words on.
        constexpr double Tax = 62;
        constexpr double Coupon = 80;
        constexpr double Shift = 98;
        constexpr double Words = 116;
        QuickRep.title = QStringLiteral("PLU List");
        QuickRep.page.orientation = kwa::report::Orientation::Landscape;
        AddHeading(LayoutHeading::PageHeader, QuickRep.title);
        // Splits the width right of Words into six equal places, matching the indexes 0 to 5
        // passed to at(). A usable width of 266 would give (266 - 116) / 6 = 25 each. The
        // orientation has to be set before this, since the usable width depends on it.
        const double word = (QuickRep.page.usableWidth() - Words) / 6;

        Band &columns = QuickRep.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeader"), Line);
        // Each header label ends 1 short of the next column, here 80 - 62 - 1 = 17 wide, so
        // neighbouring texts do not touch.
        columns.AddLabel(QStringLiteral("lblTax"), QStringLiteral("Tax"), QRectF(Tax, 0, Coupon - Tax - 1, Line));
        columns.AddLabel(QStringLiteral("lblCoupon"), QStringLiteral("Coupon"), QRectF(Coupon, 0, Shift - Coupon - 1, Line));
        columns.AddLabel(
            QStringLiteral("lblShiftType"), QStringLiteral("Shift Type"), QRectF(Shift, 0, Words - Shift - 1, Line));

        // One printed value: its caption, the data field it shows, and the room that caption and
        // value share.
        struct Value
        {
            const char *caption; // null: the value alone
            const char *field;
            double x;
            double width;
        };
        // A captioned value in the n-th place after Words.
        const auto at = [word](int n, const char *caption, const char *field) {
            return Value {caption, field, Words + n * word, word};
        };
        // One inner list per printed line. The fourth and fifth lines have no at(0): the Prod Mix
        // Group values start at Coupon and are 36 wide, so they run over the Shift column up to
        // 116. When adding a value, check that its x and width leave the neighbours clear. Each
        // field appears once, which keeps the names derived from it below unique.
        const QList<QList<Value>> lines {
            {{nullptr, "PluCode", 0, 14}, {nullptr, "Descriptor", 15, 45}, {"1", "Tax1", Tax, 18},
                {"1", "Coupon1", Coupon, 18}, {"1", "ShftTyp1", Shift, 18}, at(0, "Shift Type", "ShftTyp"),
                at(1, "Negative", "Negative"), at(2, "Kgg Num", "KggNum"), at(3, "Receipt", "Receipt"),
                at(4, "Depostit", "Deposit"), at(5, "Memo", "Memo")},
            {{"Price", "PriceHalo", 0, 60}, {"2", "Tax2", Tax, 18}, {"2", "Coupon2", Coupon, 18},
                {"2", "ShftTyp2", Shift, 18}, at(0, "Condiment", "Cndmnt"), at(1, "Neg Inventory", "NegInvt"),
                at(2, "Kitchen", "Kitchen"), at(3, "Preset", "Preset"), at(4, "Inactive", "Inactive"),
                at(5, "KV Color", "KvColor")},
            {{"Linked PLU", "LinkPlu", 0, 60}, {"3", "Tax3", Tax, 18}, {"3", "Coupon3", Coupon, 18},
                {"3", "ShftTyp3", Shift, 18}, at(0, "Cond Chain", "CndmntTblChain"), at(1, "Discount", "Disc"),
                at(2, "KP Color", "PrintRed"), at(3, "Piece Count", "PieceCnt"), at(4, "Display", "Disp"),
                at(5, "KV Group", "KvGroup")},
            {{"PLU Type", "PluType", 0, 60}, {"4", "Tax4", Tax, 18}, {"Prod Mix Group 1", "PrdMxGrp1", Coupon, 36},
                at(1, "Journal", "Journal"), at(2, "KP Group", "KpGroup"), at(3, "Recipe Num", "RecipeNum"),
                at(4, "Cond Type", "CndmntTyp"), at(5, "Sub Group", "SubGrp")},
            {{"Menu Lookup", "MenuLkup", 0, 60}, {"Scale", "Scale", Tax, 18},
                {"Prod Mix Group 2", "PrdMxGrp2", Coupon, 36}, at(1, "NonAdd", "NonAdd"),
                at(2, "Auto Grill", "AutoGrill"), at(3, "Special Stock", "SpItmStk"), at(4, "Promo", "Promo"),
                at(5, "Tare Weight", "TareWgtTbl")},
        };
        // The first line goes on the detail band itself. Each later line is a child of the line
        // before it, named Line2 to Line5, so the five form a chain that follows the order of the
        // table.
        Band *band = &QuickRep.AddBand(BandType::Detail, QStringLiteral("Detail"), Line);
        for (int n = 0; n < lines.size(); ++n) {
            if (n > 0)
                band = &band->AddChild(QStringLiteral("Line%1").arg(n + 1), Line);
            for (const Value &v : lines[n]) {
                const QString field = QLatin1String(v.field);
                double x = v.x;
                double width = v.width;
                if (v.caption) {
                    const QString caption = QLatin1String(v.caption);
                    // A number stands alone under its column header; a word
                    // is followed by a colon and takes more room.
                    const bool numbered = caption.size() == 1 && caption[0].isDigit();
                    // The caption takes 2 per character plus 3, but at most 60 percent of the
                    // room, so that a long caption leaves space for its value. "Price" in 60 takes
                    // 13 and the value starts at 13 with 47 left; "Prod Mix Group 1" in 36 would
                    // need 35 and is held to 21.6. A numbered caption takes 4, which puts the
                    // value of Tax1 at 66.
                    const double captionWidth = numbered ? 4 : std::min(width * 0.6, 2.0 * caption.size() + 3);
                    band->AddLabel(QStringLiteral("lbl") + field, numbered ? caption : caption + QLatin1Char(':'),
                        QRectF(x, 0, captionWidth - 0.5, Line));
                    x += captionWidth;
                    width -= captionWidth;
                }
                // x and width have moved past the caption by now; a value without one keeps its
                // full room. The 1 taken off is the gap to the next value.
                band->AddDataText(QStringLiteral("fld") + field, QString(), field, QRectF(x, 0, width - 1, Line));
            }
        }
    }
};

// Registers the item list and the lookup list, each with a factory that returns a new layout for
// the given owner.
void RegisterItemLayouts()
{
    RegisterPrintLayout(QStringLiteral("TfrmEcrPrgKwa3000PluQr"),
        [](QWidget *owner) { return std::make_unique<TfrmEcrPrgKwa3000PluQr>(owner); });

    TableLayoutSpec lookup;
    lookup.title = QStringLiteral("Lookup");
    lookup.landscape = true;
    lookup.fields = Captioned({{"PluCode", "PluCode"}, {"Descriptor", "Descriptor"},
        {"Manager Control", "Manager Control"}, {"Lookup Type", "Lookup Type"}});
    // Adds seven numbered columns after the four fixed ones, eleven in all. Slot 3 gets the
    // caption "Function/Menu# 3" and the field "Function/Menu Code3"; the field name has no space
    // before the number.
    for (int slot = 1; slot <= 7; ++slot)
        lookup.fields.append({QStringLiteral("Function/Menu# %1").arg(slot), QStringLiteral("Function/Menu Code%1").arg(slot)});
    // The spec is captured by value because the local is gone by the time the factory runs.
    RegisterPrintLayout(QStringLiteral("TFrmEcrPrgKwa3000LkupQr"),
        [lookup](QWidget *owner) { return std::make_unique<TFrmEcrPrgMntGrdQrList>(lookup, owner); });
}

} // namespace

// Further calls return at once, so callers need not know whether registration has already
// happened. A new group of windows needs its registration call below the guard.
void RegisterProgramWindows()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a call made from within one of them would also return
    // instead of starting over.
    done = true;
    // The template argument is the class to create and the string is the name it is registered
    // under; keep the two in step when a class is renamed.
    RegisterPrgWindow<TFrmEcrPrgMntGrd>(QStringLiteral("TFrmEcrPrgMntGrd"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000PluGrd>(QStringLiteral("TfrmEcrPrgKwa3000PluGrd"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000CondChainsFm>(QStringLiteral("TFrmEcrPrgKwa3000CondChainsFm"));
    RegisterProgramTableLayouts();
    RegisterItemLayouts();
    RegisterTableRecordWindows();
    RegisterPluSaleWindow();
    RegisterRs232ConfigWindows();
    RegisterSystemOptionWindows();
    RegisterCondimentTaxWindows();
    RegisterTimeAttendanceWindows();
    RegisterFunctionKeyWindows();
    RegisterLookupWindows();
    RegisterItemDetailWindow();
    RegisterRecipeWindows();
    RegisterCouponWindows();
    RegisterMacroWindows();
    RegisterMessageWindows();
    RegisterRegisterTableWindows();
    RegisterKbdLayoutWindow();
}
