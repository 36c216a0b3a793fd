#pragma once

class QPlainTextEdit;
class QString;
class QTextCursor;
class TdmCommBase;

// Inserts text at the end of the memo's last line through `end`, a cursor the
// caller keeps between calls: it moves on with every insertion at its place,
// the memo's own appended lines included. A fresh cursor per insertion would
// lay the last line out again just to find its end, and the edit block keeps
// the cursor from measuring its place on the line after the insertion; the
// document is laid out once either way. A null cursor, or one of another
// document, is placed at the end first.
void InsertAtMemoEnd(QPlainTextEdit &memo, QTextCursor &end, const QString &text);

// Shows a link module's progress lines in a memo, as the communication window
// does: each new line is appended, and letters and marks go to the end of the
// last line. The connection ends with the module or the memo.
void ShowLinkProgress(TdmCommBase &module, QPlainTextEdit &memo);
