#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;

// Two small windows that keep the user informed while the program works on the
// user-interface thread. Neither takes input; both are shown without being
// modal and freed by the code that opened them. They are updated only by that
// code, between its steps.

// The wait window: caption "Database Message", a tool window without system
// menu or border icons, centred on the screen, with one centred, word-wrapped
// label `OpenMessage` ("Opening Database... Please Wait" until the caller sets
// another text).
class TfrmWaitMessage : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmWaitMessage(QWidget *parent = nullptr);
    ~TfrmWaitMessage() override;

    QLabel *OpenMessage() const { return m_openMessage; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_openMessage;
};

// The progress window: caption "Save Progress" until the caller sets another,
// centred on the screen, with one horizontal meter `OvcMSaveProgress` from 0 to
// 100 that shows its percentage as text, the used part in lime and the rest in
// the window colour; it starts at 0.
class TfmSaveProgress : public QWidget
{
    Q_OBJECT

public:
    explicit TfmSaveProgress(QWidget *parent = nullptr);
    ~TfmSaveProgress() override;

    QProgressBar *OvcMSaveProgress() const { return m_meter; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QProgressBar *m_meter;
};

// Makes the register layer's wait messages and progress meters these windows
// (registers/wait_feedback.h). A wait message is made, given its text in
// `OpenMessage`, shown, and pending window messages are dispatched once so
// that it is drawn; it is freed when its scope ends. Further calls do
// nothing.
void RegisterWaitWindows();
