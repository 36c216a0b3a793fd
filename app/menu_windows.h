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
    // A window opened from the menu without waiting stands on the menu while
    // it is open (so the modal menu does not block it); it outlives the menu,
    // handed to the menu's owner where it is.
    ~TMenuWindow() override;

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
