#include "registers_ui/link_progress_view.h"

#include "registers/comm_base.h"

#include <QPlainTextEdit>
#include <QTextCursor>

void ShowLinkProgress(TdmCommBase &module, QPlainTextEdit &memo)
{
    QObject::connect(&module, &TdmCommBase::ProgressLineAdded, &memo,
        [&memo](const QString &line) { memo.appendPlainText(line); });
    QObject::connect(&module, &TdmCommBase::ProgressAppended, &memo, [&memo](const QString &text) {
        QTextCursor cursor(memo.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    });
}
