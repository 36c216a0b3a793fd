#pragma once

#include "platform/dde/dde_channel.h"

#include <QObject>
#include <QStringList>

class tEcr;

// The DDE server's macros (the main window's ddeQBServerExecuteMacro): other
// programs ask for the machine list, the item, group, financial and employee
// lists of a machine's program tables, the stored polls of a kind and the data
// of one poll. The macro's first line holds TAB-separated fields: command,
// machine id, answer file, and the rest (the number; for "Poll" the poll id, a
// TAB, then the number). The answer file is first written empty, then, when
// the command answers, rewritten with the answer's lines (CR LF after each).
//
// Answer files are written only inside the answer folder: the settings key
// "AnswerFolder" of section "DDE" (a Windows path), by default the folder
// "DDE" of the data folder, made when missing. A file name with ".." or one
// that leads outside the folder is refused: nothing is written and the client
// is told why. Machine ids, poll ids and names reach the tables only as bound
// parameters.
class TDdeMacros : public QObject
{
    Q_OBJECT

public:
    explicit TDdeMacros(QObject *parent = nullptr);

    // Carries out a macro. Refused requests, malformed macros and failures
    // answer false with the reason. The user is told of failures (and of
    // "Machine not found") in posted messages, which never wait for OK: the
    // server goes on answering while they are shown.
    kwa::dde::Result Execute(const QString &macro);

    // The native answer folder.
    static QString AnswerFolder();
    // The native path of an answer file inside the answer folder; empty, with
    // the reason in `error`, when the name is refused.
    static QString AnswerPath(const QString &fileName, QString &error);

private:
    void Answer(const QString &command, const QString &machineId, const QString &argument, const QString &path);
};
