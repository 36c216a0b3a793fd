/*
 * Builds the designer's dialogs widget by widget and holds what the user enters until the caller
 * reads it through the getters. The button dialog keeps two states: m_shown, the copy taken by
 * SetValues, and the current one, spread over the controls and m_color, m_font and m_picture;
 * Values gathers the second and Changed compares the two. Changes of colour, font or picture end
 * in ShowLook, which redraws the preview. The two range dialogs share a base that converts between
 * 1-based spin boxes and 0-based results, and they add their closing row to the layout that base
 * created.
 */
#include "programming_ui/pep_dialogs.h"

#include "core/code_page.h"
#include "platform/base/field_utils.h"
#include "platform/dataui/data_controls.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The button belongs to parent, which deletes it. The object name lets findChild locate it.
QPushButton *AddButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QRadioButton *AddRadio(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The closing row: OK (the default) and the button that leaves without it.
QHBoxLayout *ClosingRow(QDialog *dialog, QPushButton *&ok, QPushButton *&leave, const char *leaveName,
    const QString &leaveCaption)
{
    auto *row = new QHBoxLayout;
    // ok and leave are references to the caller's pointer members, so this call is what sets btnOK
    // and btnCancel or btnClose.
    ok = AddButton(dialog, "btnOK", QStringLiteral("OK"));
    leave = AddButton(dialog, leaveName, leaveCaption);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(leave);
    // accept is virtual, so a dialog that overrides it gets its own version called from here.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(leave, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

} // namespace

// Creates the controls and connects them, but does not call ShowLook: the preview keeps its plain
// look until SetValues or one of the setters runs. The position of an entry in items becomes its
// index in cbxFunctions, and that index is what ItemIndex stores, so the order of items matters.
TButtonType::TButtonType(const TPepItemList &items, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ButtonType"));
    setWindowTitle(QStringLiteral("Button Type"));
    auto *grid = new QGridLayout(this);
    auto *lblTitle = new QLabel(QStringLiteral("Title"), this);
    grid->addWidget(lblTitle, 0, 0);
    edtTitle = new QLineEdit(this);
    lblTitle->setBuddy(edtTitle);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    edtTitle->setMaxLength(PepTitleLength);
    grid->addWidget(edtTitle, 0, 1, 1, 4);
    auto *lblFunctions = new QLabel(QStringLiteral("Functions"), this);
    grid->addWidget(lblFunctions, 1, 0);
    cbxFunctions = new QComboBox(this);
    lblFunctions->setBuddy(cbxFunctions);
    cbxFunctions->setObjectName(QStringLiteral("cbxFunctions"));
    for (const TPepItem &item : items)
        cbxFunctions->addItem(item.Name);
    grid->addWidget(cbxFunctions, 1, 1, 1, 4);
    auto *lblBtnType = new QLabel(QStringLiteral("Btn Type"), this);
    grid->addWidget(lblBtnType, 2, 0);
    cbxBtnType = new QComboBox(this);
    lblBtnType->setBuddy(cbxBtnType);
    cbxBtnType->setObjectName(QStringLiteral("cbxBtnType"));
    // Shapes are added in numeric order from 0, so the combo box index is the BtnType value itself
    // and needs no mapping in SetValues or Values.
    for (int type = 0; type < PepBtnTypeCount; ++type)
        cbxBtnType->addItem(PepBtnTypeName(type));
    grid->addWidget(cbxBtnType, 2, 1, 1, 4);
    btnColor = AddButton(this, "btnColor", QStringLiteral("Color"));
    btnFont = AddButton(this, "btnFont", QStringLiteral("Font"));
    btnFontColor = AddButton(this, "btnFontColor", QStringLiteral("Font Color"));
    btnIcon = AddButton(this, "btnIcon", QStringLiteral("Icon"));
    btnClear = AddButton(this, "btnClear", QStringLiteral("Clear"));
    int column = 0;
    for (QPushButton *button : {btnColor, btnFont, btnFontColor, btnIcon, btnClear}) {
        // Enter stays with OK when one of these had the focus.
        button->setAutoDefault(false);
        grid->addWidget(button, 3, column++);
    }
    pnlTest = new QLabel(QStringLiteral("Test"), this);
    pnlTest->setObjectName(QStringLiteral("pnlTest"));
    pnlTest->setFixedSize(30, 25);
    pnlTest->setAlignment(Qt::AlignCenter);
    pnlTest->setFrameShape(QFrame::Panel);
    pnlTest->setFrameShadow(QFrame::Raised);
    // A label does not paint its background by default; without this the Window colour set in
    // ShowLook would not show.
    pnlTest->setAutoFillBackground(true);
    grid->addWidget(pnlTest, 4, 0);
    btnOK = AddButton(this, "btnOK", QStringLiteral("OK"));
    btnCancel = AddButton(this, "btnCancel", QStringLiteral("Cancel"));
    btnOK->setDefault(true);
    btnCancel->setAutoDefault(false);
    grid->addWidget(btnOK, 4, 3);
    grid->addWidget(btnCancel, 4, 4);

    // An invalid QColor is how QColorDialog reports a cancel; it becomes nullopt so that no colour
    // value has to stand for "cancelled".
    ChooseColor = [this](int current) -> std::optional<int> {
        const QColor chosen = QColorDialog::getColor(PepColorToQColor(current), this);
        if (!chosen.isValid())
            return std::nullopt;
        return PepColorFromQColor(chosen);
    };
    ChooseFont = [this](const TPepFont &current) -> std::optional<TPepFont> {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, current.toQFont(), this);
        if (!ok)
            return std::nullopt;
        // A QFont carries no colour, so the result starts as a copy of the current font instead of
        // a blank one.
        TPepFont font = current;
        font.assignFont(chosen);
        return font;
    };
    connect(btnColor, &QPushButton::clicked, this, &TButtonType::btnColorClick);
    connect(btnFont, &QPushButton::clicked, this, &TButtonType::btnFontClick);
    connect(btnFontColor, &QPushButton::clicked, this, &TButtonType::btnFontColorClick);
    connect(btnIcon, &QPushButton::clicked, this, &TButtonType::btnIconClick);
    connect(btnClear, &QPushButton::clicked, this, &TButtonType::ClearPicture);
    // The call is virtual and reaches TButtonType::accept, so OK passes through the title check
    // before the dialog closes.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    kwa::dataui::AddExitCheck(edtTitle, [this] { return TitleFits(); });
}

// Serves both as the exit check of the title field and as the gate in accept. On a refusal it
// shows the message first, then puts back the title from m_shown and selects it, so that the next
// key typed replaces it.
bool TButtonType::TitleFits()
{
    const std::optional<char32_t> refused = kwa::FirstTypedRefused(edtTitle->text(), m_shown.Title, IsPrintableCp1252);
    if (!refused)
        return true;
    kwa::ui::showMessage(kwa::CharacterRefusal(QStringLiteral("Title"), *refused));
    edtTitle->setText(m_shown.Title);
    edtTitle->setFocus(Qt::OtherFocusReason);
    edtTitle->selectAll();
    return false;
}

// Leaving the title is not the only way to OK: Enter pressed in the title accepts without moving
// the focus, so the title is checked here again.
void TButtonType::accept()
{
    if (TitleFits())
        QDialog::accept();
}

// Sets the starting point that Changed compares with, so call it before the dialog is shown.
// Indexes that do not fit are not passed on to the controls: an ItemIndex outside the function
// list selects nothing (-1), and a BtnType outside the known shapes shows as btSingle.
void TButtonType::SetValues(const TButtonProps &props)
{
    m_shown = props;
    // A set flag with a null image counts as no picture. Both m_shown and the current state get
    // this corrected pair, so the correction alone does not show up as a change.
    m_shown.HasPicture = props.HasPicture && !props.Picture.isNull();
    if (!m_shown.HasPicture)
        m_shown.Picture = QImage();
    edtTitle->setText(props.Title);
    cbxFunctions->setCurrentIndex(props.ItemIndex >= 0 && props.ItemIndex < cbxFunctions->count() ? props.ItemIndex : -1);
    cbxBtnType->setCurrentIndex(props.BtnType >= 0 && props.BtnType < PepBtnTypeCount ? props.BtnType : btSingle);
    m_color = props.Color;
    m_font = props.Font;
    m_picture = m_shown.Picture;
    m_hasPicture = m_shown.HasPicture;
    ShowLook();
}

TButtonProps TButtonType::Values() const
{
    // Starts from the props last shown, so that whatever TButtonProps holds beyond the fields set
    // below comes back as it went in.
    TButtonProps p = m_shown;
    p.Title = edtTitle->text();
    p.ItemIndex = cbxFunctions->currentIndex();
    p.BtnType = cbxBtnType->currentIndex();
    p.Color = m_color;
    p.Font = m_font;
    // The flag decides: without it the picture is returned as a null image, keeping flag and image
    // in step.
    p.Picture = m_hasPicture ? m_picture : QImage();
    p.HasPicture = m_hasPicture;
    return p;
}

// Pictures are compared by cacheKey, not by pixels. Copies of one QImage share the key until one
// is modified, so an untouched picture compares equal at no cost, while loading the same file
// again yields a new key and counts as a change. The keys matter only when both states have a
// picture; a difference in presence is caught before.
bool TButtonType::Changed() const
{
    const TButtonProps now = Values();
    return now.Color != m_shown.Color || !(now.Font == m_shown.Font) || now.BtnType != m_shown.BtnType
        || now.ItemIndex != m_shown.ItemIndex || now.Title != m_shown.Title || now.HasPicture != m_shown.HasPicture
        || (now.HasPicture && now.Picture.cacheKey() != m_shown.Picture.cacheKey());
}

void TButtonType::SetColor(int color)
{
    m_color = color;
    ShowLook();
}

void TButtonType::SetFont(const TPepFont &font)
{
    m_font = font;
    ShowLook();
}

// The image is read into a local first, and the members change only after it proved readable; that
// is why a failure leaves picture and preview untouched.
bool TButtonType::LoadPicture(const QString &path)
{
    QImageReader reader(path);
    // The format is taken from the file's content, so a file with the wrong extension can still be
    // read.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        kwa::ui::messageBox(QStringLiteral("The picture %1 cannot be read: %2.")
                                .arg(QFileInfo(path).fileName(), reader.errorString()),
            QStringLiteral("ERROR!"));
        return false;
    }
    // Stored at no more than the cap can show.
    m_picture = PictureLimit.isValid()
            && (image.width() > PictureLimit.width() || image.height() > PictureLimit.height())
        ? image.scaled(std::min(image.width(), PictureLimit.width()), std::min(image.height(), PictureLimit.height()),
              Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : image;
    m_hasPicture = true;
    ShowLook();
    return true;
}

// Clears image and flag together, as Values and ShowLook go by the flag.
void TButtonType::ClearPicture()
{
    m_picture = QImage();
    m_hasPicture = false;
    ShowLook();
}

// An empty optional means the chooser was cancelled, and the colour stays. A chosen 0 still
// counts, since the test is on the optional and not on the number.
void TButtonType::btnColorClick()
{
    if (const std::optional<int> chosen = ChooseColor(m_color))
        SetColor(*chosen);
}

void TButtonType::btnFontClick()
{
    const std::optional<TPepFont> chosen = ChooseFont(m_font);
    if (!chosen)
        return;
    // The table keeps the font's name with the cap, in the code page.
    if (const std::optional<char32_t> refused = FirstUnprintableCp1252(chosen->Name)) {
        kwa::ui::showMessage(kwa::CharacterRefusal(QStringLiteral("FontName"), *refused));
        return;
    }
    // Reached only with a name the code page can hold; a refused font leaves m_font and the
    // preview as they were.
    SetFont(*chosen);
}

void TButtonType::btnFontColorClick()
{
    if (const std::optional<int> chosen = ChooseColor(m_font.Color)) {
        // The colour is part of TPepFont, so a copy of the whole font with just Color replaced
        // goes through SetFont, which also refreshes the preview.
        TPepFont font = m_font;
        font.Color = *chosen;
        SetFont(font);
    }
}

void TButtonType::btnIconClick()
{
    kwa::ui::FileDialogOptions options;
    options.filter = QStringLiteral(
        "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
        "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    const QString path = kwa::ui::getOpenFileName(options);
    // With an empty path nothing is loaded and the present picture stays.
    if (!path.isEmpty())
        LoadPicture(path);
}

// Brings the title field and the preview in line with m_color, m_font and the picture. Call it
// after changing any of these directly; the setters already do.
void TButtonType::ShowLook()
{
    // The title in the chosen font's name and style at size 8, black.
    QFont titleFont = m_font.toQFont(8);
    edtTitle->setFont(titleFont);
    QPalette palette = pnlTest->palette();
    palette.setColor(QPalette::Window, PepColorToQColor(m_color));
    palette.setColor(QPalette::WindowText, PepColorToQColor(m_font.Color));
    pnlTest->setPalette(palette);
    pnlTest->setFont(m_font.toQFont());
    // A QLabel holds either a pixmap or a text, and setting one drops the other, so switching back
    // after ClearPicture needs no extra step. The picture is stretched to the label's 30 by 25
    // without keeping its proportions.
    if (m_hasPicture)
        pnlTest->setPixmap(QPixmap::fromImage(m_picture.scaled(pnlTest->size())));
    else
        pnlTest->setText(QStringLiteral("Test"));
}

// ---------------------------------------------------------------------------

TPepRangeDialog::TPepRangeDialog(
    const QString &caption, const QString &groupCaption, int columns, int rows, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(groupCaption, this);
    group->setObjectName(QStringLiteral("gbRange"));
    layout->addWidget(group);
    auto *grid = new QGridLayout(group);
    auto spin = [&](const char *name, int most) {
        auto *box = new QSpinBox(group);
        box->setObjectName(QLatin1String(name));
        // The upper bound is at least 1, so a grid reported with 0 columns or rows still gives the
        // valid range 1 to 1.
        box->setRange(1, std::max(1, most));
        return box;
    };
    seColFrom = spin("seColFrom", columns);
    seColTo = spin("seColTo", columns);
    seRowFrom = spin("seRowFrom", rows);
    seRowTo = spin("seRowTo", rows);
    // Places a label and its field side by side: the field goes to column + 1, so the pairs at
    // columns 0 and 2 fill four grid columns.
    const auto labelled = [&](const QString &text, QSpinBox *field, int row, int column) {
        auto *label = new QLabel(text, group);
        label->setBuddy(field);
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    };
    labelled(QStringLiteral("Columns:"), seColFrom, 0, 0);
    labelled(QStringLiteral("to"), seColTo, 0, 2);
    labelled(QStringLiteral("Rows:"), seRowFrom, 1, 0);
    labelled(QStringLiteral("to"), seRowTo, 1, 2);
    // "to" never below "from".
    connect(seColFrom, &QSpinBox::valueChanged, seColTo, [this](int from) { seColTo->setMinimum(from); });
    // Raising the minimum also lifts a smaller value: with "to" at 3, setting "from" to 5 moves
    // "to" to 5. Lowering "from" again leaves "to" where it is.
    connect(seRowFrom, &QSpinBox::valueChanged, seRowTo, [this](int from) { seRowTo->setMinimum(from); });
}

// The boxes count from 1 and callers from 0, so a box showing 1 gives column 0.
int TPepRangeDialog::ColFrom() const
{
    return seColFrom->value() - 1;
}

int TPepRangeDialog::ColTo() const
{
    // Taking the larger of the two keeps the result at or above ColFrom() without relying on the
    // signal connection. With "from" 4 and "to" 7 it gives 6.
    return std::max(seColTo->value(), seColFrom->value()) - 1;
}

int TPepRangeDialog::RowFrom() const
{
    return seRowFrom->value() - 1;
}

int TPepRangeDialog::RowTo() const
{
    return std::max(seRowTo->value(), seRowFrom->value()) - 1;
}

// "from" must be set before "to", because it moves the minimum of "to". Going from 5..8 to 2..3 in
// the other order, 3 would be raised to the old minimum 5 and the range would end as 2..5. Values
// outside the grid are clamped by the spin boxes.
void TPepRangeDialog::SetRange(int colFrom, int colTo, int rowFrom, int rowTo)
{
    seColFrom->setValue(colFrom);
    seColTo->setValue(colTo);
    seRowFrom->setValue(rowFrom);
    seRowTo->setValue(rowTo);
}

TKeyFillForm::TKeyFillForm(int columns, int rows, QWidget *parent)
    : TPepRangeDialog(QStringLiteral("Fill With Key"), QStringLiteral("Select Grid Cells To Fill With"), columns,
          rows, parent)
{
    setObjectName(QStringLiteral("KeyFillForm"));
    // The cast relies on the base constructor having installed a QVBoxLayout; changing the layout
    // type there breaks this and the same cast in TMultiSel.
    static_cast<QVBoxLayout *>(layout())->addLayout(
        ClosingRow(this, btnOK, btnCancel, "btnCancel", QStringLiteral("Cancel")));
}

TMultiSel::TMultiSel(int columns, int rows, QWidget *parent)
    : TPepRangeDialog(QStringLiteral("Multi Selelect"), QStringLiteral("Select Keys"), columns, rows, parent)
{
    setObjectName(QStringLiteral("MultiSel"));
    auto *group = new QGroupBox(QStringLiteral("Select Action"), this);
    group->setObjectName(QStringLiteral("rgAction"));
    auto *actions = new QVBoxLayout(group);
    // Radio buttons with the same parent exclude one another, so the three must be children of
    // group.
    rbCopy = AddRadio(group, "rbCopy", QStringLiteral("C&opy"));
    rbCut = AddRadio(group, "rbCut", QStringLiteral("&Cut"));
    rbDelete = AddRadio(group, "rbDelete", QStringLiteral("&Delete"));
    actions->addWidget(rbCopy);
    actions->addWidget(rbCut);
    actions->addWidget(rbDelete);
    rbCopy->setChecked(true);
    auto *main = static_cast<QVBoxLayout *>(layout());
    main->addWidget(group);
    main->addLayout(ClosingRow(this, btnOK, btnClose, "btnClose", QStringLiteral("C&lose")));
}

// Tells only which action is marked, not whether the user confirmed it: Close rejects the dialog
// but leaves the mark, so look at the dialog's result first.
TMultiSel::Action TMultiSel::SelectedAction() const
{
    if (rbCopy->isChecked())
        return Copy;
    if (rbCut->isChecked())
        return Cut;
    if (rbDelete->isChecked())
        return Delete;
    return None;
}

// Any value other than Cut or Delete, None included, marks Copy.
void TMultiSel::SetAction(Action action)
{
    (action == Cut ? rbCut : action == Delete ? rbDelete : rbCopy)->setChecked(true);
}

TPageSetup::TPageSetup(bool landscape, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PageSetup"));
    setWindowTitle(QStringLiteral("Page Orientation"));
    auto *layout = new QVBoxLayout(this);
    // Both buttons have the dialog as parent, which makes them exclusive; one is checked from the
    // start, so Landscape() alone describes the choice.
    rbPortrait = AddRadio(this, "rbPortrait", QStringLiteral("Portrait"));
    rbLandscape = AddRadio(this, "rbLandscape", QStringLiteral("Landscape"));
    (landscape ? rbLandscape : rbPortrait)->setChecked(true);
    layout->addWidget(rbPortrait);
    layout->addWidget(rbLandscape);
    layout->addLayout(ClosingRow(this, btnOK, btnCancel, "btnCancel", QStringLiteral("Cancel")));
}

bool TPageSetup::Landscape() const
{
    return rbLandscape->isChecked();
}
