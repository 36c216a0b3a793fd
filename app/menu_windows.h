#pragma once

#include <QDialog>

#include <functional>

class QPushButton;
class QVBoxLayout;
class TdmEffector;

// The two menu windows opened modally from the main window: a column of
// buttons, each calling a method of the dispatcher. Both close on Alt+X (the
// X key, either case, released with Alt held).
class TMenuWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TMenuWindow(QWidget *parent = nullptr);
    // The windows opened from the menu (Keep) move onto the window the menu
    // stands on.
    ~TMenuWindow() override;

    // Keeps a window opened from the menu without waiting, made without a
    // parent: it stands on the menu while the menu is open (standOn), so the
    // modal menu does not block it, and is freed with the window the menu
    // stands on (the main window) unless freed before. When the menu goes,
    // the window moves onto the window the menu stands on where it is, shown
    // or not, without being hidden: a window manager would see it withdrawn
    // and mapped again, and may leave it unmapped, elsewhere or without the
    // focus.
    void Keep(QWidget *window);

protected:
    // Adds a button whose click runs the command inside the exception handler.
    QPushButton *AddButton(const QString &objectName, const QString &caption, std::function<void()> command);
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// "Setup Menu".
class TfmSetup : public TMenuWindow
{
    Q_OBJECT

public:
    TfmSetup(TdmEffector &effector, QWidget *parent = nullptr);

    QPushButton *btnSchedules;
    QPushButton *btnMachines;
    QPushButton *btnScripts;
    QPushButton *btnExports;
    QPushButton *btnPreferences;
    QPushButton *btnCalendar;
};

// "Communications Menu".
class TfrmCommMenu : public TMenuWindow
{
    Q_OBJECT

public:
    TfrmCommMenu(TdmEffector &effector, QWidget *parent = nullptr);
};
