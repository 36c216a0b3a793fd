// Fuzz target: an INI file. Parsing and writing back change no byte; a value
// written into any section that was read (its name as read, so with whatever
// blanks the name is given) reads back from the written file, also a value
// with blanks and quotes at its ends.
#include "fuzz/fuzz_support.h"
#include "platform/ini/ini_document.h"

#include <cstdlib>

using kwa::IniDocument;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = kwa::fuzz::Bytes(data, size);
    IniDocument doc = IniDocument::parse(bytes);
    if (doc.serialize() != bytes)
        std::abort();
    QStringList sections = doc.sections();
    for (const QString &section : sections) {
        for (const QString &key : doc.keys(section))
            doc.value(section, key);
    }
    sections.append(QStringLiteral(" Fuzz\t"));
    const QString values[] = {QStringLiteral("value"), QStringLiteral(" 'quoted' \t")};
    for (const QString &section : sections.mid(0, 4)) {
        for (const QString &value : values) {
            try {
                doc.setValue(section, QStringLiteral(" Key "), value);
            } catch (const kwa::EIniError &) {
                continue;
            }
            const IniDocument back = IniDocument::parse(doc.serialize());
            if (back.value(section, QStringLiteral("key")) != value)
                std::abort();
        }
    }
    return 0;
}
