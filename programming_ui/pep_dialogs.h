#pragma once

#include "programming_ui/pep_class.h"

#include <QDialog>
#include <QSize>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The dialogs of the keyboard layout designer: the key properties
// (TButtonType), the fill range (TKeyFillForm), the multi-select range and
// action (TMultiSel) and the page orientation (TPageSetup).
//
// Everything runs on the GUI thread.

// "Button Type": title, function, shape, colour, font (with its colour) and
// picture of a cap. The title holds at most PepTitleLength characters, and
// only what the register's texts take: a typed character beyond the
// printable characters of the code page is refused, naming "Title", when
// the user leaves the title and at OK (the title goes back to the one shown,
// the dialog stays open); so is a chosen font whose name the code page
// cannot hold. Enter is OK wherever the focus is: the other buttons never
// become the default.
class TButtonType : public QDialog
{
    Q_OBJECT

public:
    TButtonType(const TPepItemList &items, QWidget *parent = nullptr);

    // Shows the values (font at its zoom-1 size) and remembers them, so that
    // Changed() can tell what the user altered.
    void SetValues(const TButtonProps &props);
    // The values as the dialog holds them now.
    TButtonProps Values() const;
    // Whether colour, font, shape, function, title or the picture (its
    // presence or which picture) differ from what SetValues showed.
    bool Changed() const;

    void SetColor(int color);
    void SetFont(const TPepFont &font);
    // Loads a picture file; a file that cannot be read is refused with a
    // message and the picture stays as it was. False when refused. A picture
    // wider or taller than PictureLimit is scaled down to it.
    bool LoadPicture(const QString &path);
    // The largest picture a cap shows (invalid: no limit).
    QSize PictureLimit;
    void ClearPicture();

    // The colour and font choosers (the real dialogs unless a test replaces
    // them); nullopt: cancelled. The colour chooser also picks the font's
    // colour.
    std::function<std::optional<int>(int current)> ChooseColor;
    std::function<std::optional<TPepFont>(const TPepFont &current)> ChooseFont;

    QLineEdit *edtTitle;
    QComboBox *cbxFunctions;
    QComboBox *cbxBtnType;
    QPushButton *btnColor;
    QPushButton *btnFont;
    QPushButton *btnFontColor;
    QPushButton *btnIcon;
    QPushButton *btnClear;
    QLabel *pnlTest;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    void accept() override;

private:
    // False, having told the user, when the title holds a character typed
    // that the register's texts cannot hold.
    bool TitleFits();
    void btnColorClick();
    void btnFontClick();
    void btnFontColorClick();
    void btnIconClick();
    void ShowLook();

    TButtonProps m_shown;
    int m_color = PepColorBtnFace;
    TPepFont m_font;
    QImage m_picture;
    bool m_hasPicture = false;
};

// A range of columns and rows, from and to, each within the grid, "to"
// never below "from".
class TPepRangeDialog : public QDialog
{
    Q_OBJECT

public:
    TPepRangeDialog(const QString &caption, const QString &groupCaption, int columns, int rows, QWidget *parent);

    QSpinBox *seColFrom;
    QSpinBox *seColTo;
    QSpinBox *seRowFrom;
    QSpinBox *seRowTo;

    // 0-based, inclusive.
    int ColFrom() const;
    int ColTo() const;
    int RowFrom() const;
    int RowTo() const;
    void SetRange(int colFrom, int colTo, int rowFrom, int rowTo); // 1-based
};

// "Fill With Key".
class TKeyFillForm : public TPepRangeDialog
{
    Q_OBJECT

public:
    TKeyFillForm(int columns, int rows, QWidget *parent = nullptr);
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// "Multi Selelect": a range and an action; "C&lose" leaves without one.
class TMultiSel : public TPepRangeDialog
{
    Q_OBJECT

public:
    enum Action
    {
        None,
        Copy,
        Cut,
        Delete
    };
    TMultiSel(int columns, int rows, QWidget *parent = nullptr);

    Action SelectedAction() const;
    void SetAction(Action action);

    QRadioButton *rbCopy;
    QRadioButton *rbCut;
    QRadioButton *rbDelete;
    QPushButton *btnOK;
    QPushButton *btnClose;
};

// "Page Orientation".
class TPageSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TPageSetup(bool landscape, QWidget *parent = nullptr);
    bool Landscape() const;

    QRadioButton *rbPortrait;
    QRadioButton *rbLandscape;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};
