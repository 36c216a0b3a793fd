#include "registers_ui/link_progress_view.h"

#include "registers/comm_base.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>

void ShowLinkProgress(TdmCommBase &module, QPlainTextEdit &memo)
{
    QObject::connect(&module, &TdmCommBase::ProgressLineAdded, &memo,
        [&memo](const QString &line) { memo.appendPlainText(line); });
    // Marks go to the end through one cursor kept there: it moves on with
    // every insertion at its place, the memo's own appended lines included.
    // A fresh cursor per mark would lay the last line out again just to find
    // its end, and the edit block keeps the cursor from measuring its place
    // on the line after the insertion; the document is laid out once either
    // way.
    auto end = std::make_shared<QTextCursor>();
    QObject::connect(&module, &TdmCommBase::ProgressAppended, &memo, [&memo, end](const QString &text) {
        if (end->isNull() || end->document() != memo.document()) {
            *end = QTextCursor(memo.document());
            end->movePosition(QTextCursor::End);
        } else if (!end->atEnd()) {
            end->movePosition(QTextCursor::End);
        }
        end->beginEditBlock();
        end->insertText(text);
        end->endEditBlock();
    });
}
