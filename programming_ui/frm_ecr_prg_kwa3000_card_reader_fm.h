#pragma once

#include "programming_ui/frm_ecr_prg_kwa3000_rs232_config_fm.h"

#include <QGroupBox>
#include <QListWidget>

// The card reader window: the reader's switches, the employee card and the
// two universal card formats, the macros of the fifty universal card tables
// and the twenty-five media type ranges. The "Macro" edit and the four media
// edits stand on no field until a table number or media type is chosen in
// its list (MacroOnClick, MediaOnClick).
class TFrmEcrPrgKwa3000CardReader : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000CardReader(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QWidget *PnlTop = nullptr;
    QGroupBox *grpEmployeeCard = nullptr;
    QGroupBox *grpUniversalCard1 = nullptr;
    QGroupBox *grpUniversalCard2 = nullptr;
    QGroupBox *grpMediaType = nullptr;
    QListWidget *lstTableNumber = nullptr;
    kwa::dataui::DBEdit *edtMacro = nullptr;
    QListWidget *lstMediaType = nullptr;
    kwa::dataui::DBEdit *edtMediaType = nullptr;
    kwa::dataui::DBEdit *edtMediaFrom = nullptr;
    kwa::dataui::DBEdit *edtMediaTo = nullptr;
    kwa::dataui::DBEdit *edtMediaLen = nullptr;

    // Binds "Macro" to "Uc1Macro" and the chosen table number (two digits).
    void MacroOnClick();
    // Binds "Type", "From", "To" and "Length" to "MediaType", "MediaFrom",
    // "MediaTo" and "MediaLen" and the chosen media type (two digits).
    void MediaOnClick();

    // The list items "Table Number  1" .. "Table Number 50" and "Media Type
    // 1" .. "Media Type 25" (two blanks before a one-digit number).
    static QStringList TableNumberItems();
    static QStringList MediaTypeItems();

private:
    // A captioned list of words, or a captioned edit, in a section's grid.
    TDBWordComboBox *AddList(QWidget *section, const QString &name, const QString &caption,
        const QString &field, const QStringList &items);
    kwa::dataui::DBEdit *AddFieldEdit(
        QWidget *section, const QString &name, const QString &caption, const QString &field, int maxLength);
    // The controls the three cards share, on the fields of prefix "Ec",
    // "Uc1" or "Uc2"; `emptyTrack` adds the empty "Read" item.
    void AddCardControls(QGroupBox *group, const QString &prefix, bool emptyTrack);
};
