#include "platform/paths/file_cache.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/read_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using kwa::filecache::Cache;
using namespace other_writer;

namespace {

// A cache of whole file contents that counts its loads; a missing file reads
// as "missing", a file holding "bad" raises.
class FileCache : public ::testing::Test
{
protected:
    QByteArray get(const QString &file)
    {
        return *cache.get(file, [&] {
            ++loads;
            QFile f(file);
            if (!f.exists())
                return std::make_shared<const QByteArray>("missing");
            const QByteArray bytes = readFile(file);
            if (bytes == "bad")
                throw std::runtime_error("damaged");
            return std::make_shared<const QByteArray>(bytes);
        });
    }
    QString file(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    Cache<QByteArray> cache;
    int loads = 0;
};

} // namespace

TEST_F(FileCache, UnchangedSettledFileIsReadOnce)
{
    const QString f = file("a.ini");
    writeInPlace(f, "value=1");
    settle();
    EXPECT_EQ(get(f), "value=1");
    EXPECT_EQ(get(f), "value=1");
    EXPECT_EQ(loads, 1);

    // A write of this process drops the entry at once.
    cache.drop(f);
    EXPECT_EQ(get(f), "value=1");
    EXPECT_EQ(loads, 2);
}

TEST_F(FileCache, ChangesBehindTheCachesBackAreSeen)
{
    const struct
    {
        const char *what;
        std::function<void(const QString &)> change;
        QByteArray seen;
    } cases[] = {
        {"rewritten in place, same size", [](const QString &f) { writeInPlace(f, "value=2"); }, "value=2"},
        {"rewritten in place, same size, modification time set back",
            [](const QString &f) { writeInPlaceKeepingTime(f, "value=2"); }, "value=2"},
        {"replaced by a renamed file of the same size, modification time set back",
            [](const QString &f) {
                const timespec old = modifiedTime(f);
                writeByRename(f, "value=2");
                setModifiedTime(f, old);
            },
            "value=2"},
        {"removed", [](const QString &f) { QFile::remove(f); }, "missing"},
        {"removed and written anew",
            [](const QString &f) {
                QFile::remove(f);
                writeInPlace(f, "value=2");
            },
            "value=2"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString f = file(QStringLiteral("f%1.ini").arg(n++));
        writeInPlace(f, "value=1");
        settle();
        EXPECT_EQ(get(f), "value=1");
        EXPECT_EQ(get(f), "value=1");
        c.change(f);
        EXPECT_EQ(get(f), c.seen);
        settle();
        EXPECT_EQ(get(f), c.seen);
    }
}

TEST_F(FileCache, WritesWithinOneClockTickAreSeen)
{
    // Each write follows the last read at once, within the same tick of the
    // file system's clock, and keeps the size: the stamp alone may not change.
    const QString f = file("quick.ini");
    for (int i = 0; i < 20; ++i) {
        const QByteArray text = "value=" + QByteArray::number(i % 10);
        writeInPlace(f, text);
        EXPECT_EQ(get(f), text);
        EXPECT_EQ(get(f), text);
    }
}

TEST_F(FileCache, FailedLoadsAreNotKept)
{
    const QString f = file("bad.ini");
    writeInPlace(f, "bad");
    settle();
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(get(f), std::runtime_error);
    EXPECT_EQ(loads, 2);

    // A good file that turns bad: the old value is not kept either.
    writeInPlace(f, "value=1");
    settle();
    EXPECT_EQ(get(f), "value=1");
    writeInPlace(f, "bad");
    EXPECT_THROW(get(f), std::runtime_error);
    settle();
    EXPECT_THROW(get(f), std::runtime_error);
}
