// The text helpers of the file dialogs, apart from the dialogs: the test
// hook uses them too.
#include "platform/ui/file_dialogs.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kwa::ui {

// Strips leading stars and dots one at a time, so "*.txt" gives "txt" and "tar.gz" keeps its inner
// dot. "*.*" is used up entirely, and the empty result makes withDefaultExtension add nothing.
QString bareExtension(QString ext)
{
    ext = ext.trimmed();
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    return ext;
}

QString toDialogFilter(const QString &filter)
{
    // A description that ends in its own bracketed patterns ("Text files (*.txt)").
    static const QRegularExpression shownPatterns(QStringLiteral(R"(^(.*?)\s*\(([^()]*[*?][^()]*)\)$)"));

    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Stops before a last part without a partner: "A|*.a|B" yields one entry, and B is dropped.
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
            // "*.txt" adds "*.txt", "*.TXT" and "*.txt" again; removing duplicates below leaves
            // the first two, in that order.
            patterns << pattern << pattern.toUpper() << pattern.toLower();
        }
        patterns.removeDuplicates();
        if (patterns.isEmpty())
            continue;

        QString description = parts.at(i).trimmed();
        const QRegularExpressionMatch match = shownPatterns.match(description);
        // Brackets without a wildcard, as in "Images (old)", don't match and stay part of the
        // description.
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
    // Looks at the last path component only, so a dotted folder doesn't count: "/data.d/report"
    // with "txt" becomes "/data.d/report.txt". A dot anywhere in the name does, so ".profile"
    // stays unchanged.
    if (QFileInfo(fileName).fileName().contains(QLatin1Char('.')))
        return fileName;
    return fileName + QLatin1Char('.') + ext;
}

} // namespace kwa::ui
