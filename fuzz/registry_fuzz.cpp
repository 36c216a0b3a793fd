// Fuzz target: the stored registry file of HKEY_LOCAL_MACHINE. A file either
// reads or raises ERegistryError; a file that reads takes a new value, which
// reads back.
#include "fuzz/fuzz_support.h"
#include "platform/registry/registry.h"

#include <cstdlib>

using namespace kwa::registry;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kwa::fuzz::MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file is replaced on every run and must be in place before the first open, so the value a
    // former run wrote is not carried over.
    kwa::fuzz::WriteFile(QStringLiteral("Windows/registry/HKLM.reg"), kwa::fuzz::Bytes(data, size));
    try {
        std::optional<Key> top = Key::open(Root::LocalMachine, QString());
        if (!top)
            std::abort();
        int visited = 0;
        QStringList paths = top->subKeys();
        // Paths come off the front and subkeys join the back, so the walk goes level by level; the
        // limit of 50 keys bounds the work on a large tree.
        while (!paths.isEmpty() && visited < 50) {
            const QString path = paths.takeFirst();
            ++visited;
            // The path was listed by its parent and the walk writes nothing, so a key that does
            // not open is a failure.
            std::optional<Key> key = Key::open(Root::LocalMachine, path);
            if (!key)
                std::abort();
            for (const QString &name : key->valueNames())
                key->valueType(name);
            for (const QString &sub : key->subKeys())
                paths.append(path + u'\\' + sub);
        }
        Key fuzz = *Key::open(Root::LocalMachine, QStringLiteral("Software\\Fuzz"), true);
        fuzz.writeString(QStringLiteral("Value"), QStringLiteral("C:\\x\"y\n"));
        // Written as "Value" and read as "value", so names must match without case, and the
        // backslash, quote and line break must come back unchanged.
        if (fuzz.readString(QStringLiteral("value")) != QStringLiteral("C:\\x\"y\n"))
            std::abort();
    } catch (const ERegistryError &) {
    }
    return 0;
}
