/*
 * Keeps one process-wide translator for the install errors' messages and fills message formats
 * with arguments. IException's constructors call translateText first and formatText second, so a
 * translation must keep the placeholders in their order.
 */
#include "installer/install_exceptions.h"

namespace kwa::installer {

namespace {
TextTranslator &translatorSlot()
{
    static TextTranslator translator;
    return translator;
}
} // namespace

void setTextTranslator(TextTranslator translator)
{
    translatorSlot() = std::move(translator);
}

QString translateText(const QString &text)
{
    const TextTranslator &translator = translatorSlot();
    return translator ? translator(text) : text;
}

QString formatText(const QString &format, const QStringList &arguments)
{
    QString result;
    result.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size()) {
            const QChar k = format.at(i + 1);
            if (k == u'%') {
                result += u'%';
                ++i;
                continue;
            }
            if (k == u's' || k == u'd') {
                if (next < arguments.size())
                    result += arguments.at(next);
                // Counts on even when the arguments have run out: "%s of %d" with only "a" gives
                // "a of ".
                ++next;
                ++i;
                continue;
            }
        }
        // A "%" before another character, or at the very end, is copied as it stands.
        result += c;
    }
    return result;
}

} // namespace kwa::installer
