/*
 * Funnels the three public questions into askFile, which takes one of two routes. With a
 * TestAnswers hook installed, it hands the request over as a Prompt and returns the prompt's
 * chosen text as it stands; otherwise it runs a modal QFileDialog set up for the kind of question.
 * On the dialog route the helpers of file_dialogs.h translate the filter beforehand and complete
 * the extension afterwards.
 */
#include "platform/ui/file_dialogs.h"

#include "platform/ui/test_answers.h"
#include "platform/ui/window_front.h"

#include <QApplication>
#include <QFileDialog>

namespace kwa::ui {

namespace {

QString askFile(PromptKind kind, const FileDialogOptions &options)
{
    if (TestAnswers *hook = TestAnswers::current()) {
        Prompt prompt;
        prompt.kind = kind;
        prompt.caption = options.caption;
        prompt.folder = options.folder;
        prompt.fileName = options.fileName;
        prompt.filter = options.filter;
        prompt.defaultExt = options.defaultExt;
        // The flag counts for saving alone, so a prompt of another kind carries false even if the
        // caller set it.
        prompt.overwritePrompt = kind == PromptKind::SaveFile && options.overwritePrompt;
        hook->respond(prompt);
        return prompt.chosen;
    }

    QFileDialog dialog(
        boxParent(), options.caption, options.folder, toDialogFilter(options.filter));
    switch (kind) {
    case PromptKind::SaveFile:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
        break;
    case PromptKind::Directory:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    default:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    }
    // Set before the dialog runs, so that its question about overwriting can concern the completed
    // name rather than the bare one typed.
    if (kind != PromptKind::Directory)
        dialog.setDefaultSuffix(bareExtension(options.defaultExt));
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // An empty selection gives an empty text here, which withDefaultExtension leaves empty.
    const QString chosen = dialog.selectedFiles().value(0);
    return kind == PromptKind::Directory ? chosen : withDefaultExtension(chosen, options.defaultExt);
}

} // namespace

QString getOpenFileName(const FileDialogOptions &options)
{
    return askFile(PromptKind::OpenFile, options);
}

QString getSaveFileName(const FileDialogOptions &options)
{
    return askFile(PromptKind::SaveFile, options);
}

QString getExistingDirectory(const QString &caption, const QString &folder)
{
    FileDialogOptions options;
    options.caption = caption;
    options.folder = folder;
    return askFile(PromptKind::Directory, options);
}


} // namespace kwa::ui
