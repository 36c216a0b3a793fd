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
// "AnswerFolder" of section "DDE" (a name as a user types it, mapped by
// kwa::paths::userFile like every answer name with a folder), by default the folder
// "DDE" of the data folder, made when missing (a data folder that is not
// there is not made with it: the client is told to put it back). A file
// name with ".." or one that leads outside the folder is refused: nothing is
// written and the client is told why. Machine ids, poll ids and names reach the tables only as bound
// parameters.
class TDdeMacros : public QObject
{
    Q_OBJECT

public:
    explicit TDdeMacros(QObject *parent = nullptr);

    // Carries out a macro. Refused requests, malformed macros and failures
    // answer false with the reason. Each failure is written to the DDE log
    // with its macro and reason, and the user is told in one posted message
    // of a fixed text that names the log: it never waits for OK, and while
    // it stands later failures only raise it, so a client that keeps failing
    // piles up neither windows nor memory. "Machine not found" (a PollList
    // for an unknown machine) is logged too and posted in its own fixed text.
    // When the log cannot take a failure (refused requests and malformed
    // macros included), the one message says so instead, naming the log and
    // the reason.
    kwa::dde::Result Execute(const QString &macro);

    // The native path of the DDE log: "DDE.log" in the program's folder.
    static QString LogPath();
    // The log's earlier part, "DDE.log.1" beside it: what DDE.log held when
    // it last reached LogLimit bytes.
    static QString EarlierLogPath();
    // The most bytes DDE.log grows to before it becomes the earlier part.
    static constexpr qint64 LogLimit = 2 * 1024 * 1024;
    // The text of the one message that tells the user of failed requests;
    // with the reason the DDE log could not be written, when it could not.
    static QString FailureMessage(const QString &logError = QString());

    // The native answer folder.
    static QString AnswerFolder();
    // The native path of an answer file inside the answer folder; empty, with
    // the reason in `error`, when the name is refused.
    static QString AnswerPath(const QString &fileName, QString &error);

private:
    // Writes the failure to the log and posts the one message.
    void Failed(const QString &macro, const QString &reason);
    // Writes a refused request, whose client is told why, to the log; the
    // user is told only when the log cannot take it.
    void Refused(const QString &macro, const QString &reason);
    // Appends a line to the DDE log: time, the start of the macro's first
    // line, reason. The reason the log could not be written; empty when it
    // was.
    static QString Log(const QString &macro, const QString &reason);
    void Answer(const QString &command, const QString &machineId, const QString &argument, const QString &path);
};
