/*
 * Feeds the progress signals of a link module into a memo, whole lines as new paragraphs and
 * partial text through InsertAtMemoEnd.
 */
#include "registers_ui/link_progress_view.h"

#include "registers/comm_base.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>

void InsertAtMemoEnd(QPlainTextEdit &memo, QTextCursor &end, const QString &text)
{
    if (end.isNull() || end.document() != memo.document()) {
        end = QTextCursor(memo.document());
        end.movePosition(QTextCursor::End);
    } else if (!end.atEnd()) {
        end.movePosition(QTextCursor::End);
    }
    end.beginEditBlock();
    end.insertText(text);
    end.endEditBlock();
}

void ShowLinkProgress(TdmCommBase &module, QPlainTextEdit &memo)
{
    QObject::connect(&module, &TdmCommBase::ProgressLineAdded, &memo,
        [&memo](const QString &line) { memo.appendPlainText(line); });
    // Marks go to the end through one cursor kept there.
    auto end = std::make_shared<QTextCursor>();
    // The lambda shares ownership of the cursor, so the cursor lives as long as the connection.
    // The memo is the context object, which ends the connection before the captured reference
    // could dangle.
    QObject::connect(&module, &TdmCommBase::ProgressAppended, &memo,
        [&memo, end](const QString &text) { InsertAtMemoEnd(memo, *end, text); });
}
