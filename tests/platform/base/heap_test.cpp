#include "platform/base/heap.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Whether a mapping of the heap may be backed by huge pages, as the system
// reports it for this process.
bool HeapMarkedForHugePages()
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLatin1(maps.readAll());
    const QRegularExpression mapping(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ .*$"), QRegularExpression::MultilineOption);
    bool inHeap = false;
    for (const QString &line : text.split(u'\n')) {
        if (mapping.match(line).hasMatch())
            inHeap = line.endsWith(QLatin1String("[heap]"));
        else if (inHeap && line.startsWith(QLatin1String("THPeligible:")) && line.trimmed().endsWith(u'1'))
            return true;
    }
    return false;
}

} // namespace

// The set-up is done once; where it is done, the heap's stretch is marked for
// huge pages, and blocks small and large (up to a window's image and beyond)
// are still allocated, written and freed as before. Under a sanitizer's
// allocator it leaves the heap alone.
TEST(Heap, SetUpOnceThenAllocationsAsBefore)
{
    const bool setUp = kwa::base::setUpHeapForManyWindows();
    EXPECT_FALSE(kwa::base::setUpHeapForManyWindows());
    if (setUp) {
        EXPECT_TRUE(HeapMarkedForHugePages());
    }
    for (std::size_t size : {std::size_t(16), std::size_t(4096), std::size_t(777) << 10, std::size_t(40) << 20}) {
        auto *block = static_cast<unsigned char *>(std::malloc(size));
        ASSERT_NE(block, nullptr) << size;
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[size - 1], 0xA5) << size;
        std::free(block);
    }
}
