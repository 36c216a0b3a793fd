#pragma once

class QPlainTextEdit;
class TdmCommBase;

// Shows a link module's progress lines in a memo, as the communication window
// does: each new line is appended, and letters and marks go to the end of the
// last line. The connection ends with the module or the memo.
void ShowLinkProgress(TdmCommBase &module, QPlainTextEdit &memo);
