#include "platform/ui/file_dialogs.h"

#include "platform/ui/test_answers.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace kwa::ui {

namespace {

QString bareExtension(QString ext)
{
    ext = ext.trimmed();
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    return ext;
}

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
        prompt.overwritePrompt = kind == PromptKind::SaveFile && options.overwritePrompt;
        hook->respond(prompt);
        return prompt.chosen;
    }

    QFileDialog dialog(
        QApplication::activeWindow(), options.caption, options.folder, toDialogFilter(options.filter));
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
    if (kind != PromptKind::Directory)
        dialog.setDefaultSuffix(bareExtension(options.defaultExt));
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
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

QString toDialogFilter(const QString &filter)
{
    // A description that ends in its own bracketed patterns ("Text files (*.txt)").
    static const QRegularExpression shownPatterns(QStringLiteral(R"(^(.*?)\s*\(([^()]*[*?][^()]*)\)$)"));

    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &raw : parts.at(i + 1).split(QLatin1Char(';'))) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty())
                continue;
            if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) {
                patterns << QStringLiteral("*");
                continue;
            }
            patterns << pattern << pattern.toUpper() << pattern.toLower();
        }
        patterns.removeDuplicates();
        if (patterns.isEmpty())
            continue;

        QString description = parts.at(i).trimmed();
        const QRegularExpressionMatch match = shownPatterns.match(description);
        if (match.hasMatch())
            description = match.captured(1);
        const QString shown = QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
        entries << (description.isEmpty() ? shown : description + QLatin1Char(' ') + shown);
    }
    return entries.join(QStringLiteral(";;"));
}

QString withDefaultExtension(const QString &fileName, const QString &defaultExt)
{
    const QString ext = bareExtension(defaultExt);
    if (fileName.isEmpty() || ext.isEmpty())
        return fileName;
    if (QFileInfo(fileName).fileName().contains(QLatin1Char('.')))
        return fileName;
    return fileName + QLatin1Char('.') + ext;
}

} // namespace kwa::ui
