/*
 * Builds small program files in memory with compressed sessions attached, then checks how
 * TJrtExeAttachment extracts them and how the about box reacts to them. AppendSession lays out
 * item headers, packed data and a closing trailer, while put32, putShort and frame write the
 * fields and seal each block. The fixture writes the bytes to one path under a temporary root, and
 * a test hands that path to an attachment or a box. The damage tests spoil one thing at a time and
 * keep the rest well formed, so that the expected error has a single cause.
 */
#include "app/about_box.h"
#include "app/exe_attachment.h"
#include "tests/support/temp_root.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Lowest byte first, whatever the byte order of the machine: 0x01BF544F is stored as 4F 54 BF 01.
void put32(QByteArray &bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// A length byte, then the characters. The replacement is as long as what it replaces, so the block
// keeps its size. One byte holds lengths up to 255, which is also what fits between the item's
// name at 4 and the next text at 260.
void putShort(QByteArray &bytes, int offset, const QByteArray &text)
{
    bytes[offset] = char(text.size());
    bytes.replace(offset + 1, text.size(), text);
}

// Must come after the fields are filled in: the checksum covers all but the last eight bytes,
// including the start signature, so that signature is written before it is computed.
void frame(QByteArray &bytes)
{
    put32(bytes, 0, JrtSignatureStart);
    put32(bytes, bytes.size() - 4, JrtSignatureEnd);
    put32(bytes, bytes.size() - 8, AttachmentChecksum(bytes.constData(), int(bytes.size()) - 8));
}

struct Item
{
    QByteArray name;
    QByteArray data;
    // Written to the header and nothing more, as the data is packed at zlib level 6 whatever this
    // says. A 2 is read back as clDefault.
    uint32_t level = 2;
    // Damage done to the item: its declared size off by this much, the
    // compressed stream cut short by this many bytes, its check value spoilt.
    int sizeOff = 0;
    int cut = 0;
    bool badCheck = false;
};

// Appends a session of items to the file's bytes, as the attaching tool does.
void AppendSession(QByteArray &file, const QByteArray &session, const QList<Item> &items)
{
    // Offset of the session's first item header, kept in the trailer. In twoSessions the program
    // text is 21 bytes long, so the first session records 21. For a later session, the bytes just
    // before this offset are the trailer of the earlier one.
    const int first = int(file.size());
    uint32_t total = 0;
    for (const Item &item : items) {
        uLongf size = compressBound(uLong(item.data.size()));
        QByteArray packed(int(size), '\0');
        compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
            reinterpret_cast<const Bytef *>(item.data.constData()), uLong(item.data.size()), 6);
        // compress2 has replaced the bound in size with the real length. The header below records
        // the length after the cut, so a shortened stream still agrees with its header and the
        // damage shows up only on unpacking.
        packed.resize(int(size) - item.cut);
        // A zlib stream ends with the Adler-32 of its data, so changing the last byte leaves the
        // data itself intact and spoils just the check.
        if (item.badCheck)
            packed[packed.size() - 1] = char(packed.back() ^ 0x5A);
        QByteArray header(JrtItemHeaderSize, '\0');
        putShort(header, 4, item.name);
        putShort(header, 260, "C:\\Program Files\\Somewhere");
        put32(header, 516, uint32_t(item.data.size() + item.sizeOff));
        put32(header, 520, uint32_t(packed.size()));
        put32(header, 524, 0xBAA22000); // 1 January 2000, noon UTC, low word
        // High word of the same 64-bit time, 0x01BF544FBAA22000 in all.
        put32(header, 528, 0x01BF544F);
        put32(header, 532, item.level);
        frame(header);
        file += header + packed;
        total += uint32_t(item.data.size());
    }
    QByteArray trailer(JrtTrailerSize, '\0');
    put32(trailer, 62, uint32_t(first));
    put32(trailer, 70, uint32_t(items.size()));
    put32(trailer, 78, total);
    putShort(trailer, 146, session);
    frame(trailer);
    file += trailer;
}

class ExeAttachmentTest : public ::testing::Test
{
protected:
    // The path is the same for all calls, so a test that writes twice replaces its earlier program
    // file.
    QString write(const QByteArray &bytes)
    {
        return root.writeFile(QStringLiteral("Program Files/KwaParlan/KwaParlan.exe"), bytes);
    }
    QByteArray twoSessions()
    {
        QByteArray file("MZ the program itself");
        AppendSession(file, "PreReleaseData", {{"notes.txt", "PRERELEASE\r\nbuild 7\r\n"}});
        AppendSession(file, "Extras", {{"a.bin", QByteArray(200000, 'a')}, {"b.txt", "bee"}});
        return file;
    }

    TempRoot root;
};

TEST_F(ExeAttachmentTest, FindsTheEarlierSessionWithoutReadingTheLaterOnesItems)
{
    TJrtExeAttachment attachment;
    attachment.SetExeFile(write(twoSessions()));
    EXPECT_FALSE(attachment.UseCurrentExeOnExtract());
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    attachment.SetTargetStream(&stream);
    QStringList seen;
    attachment.BeforeExtractItem = [&](const QString &item, const TJrtItemInfo &info, QString &, bool &) {
        seen << item;
        EXPECT_EQ(info.CompressionLevel, clDefault);
    };
    // The session was attached as "PreReleaseData", so this also checks that names match without
    // regard to case.
    attachment.Extract(QStringLiteral("prereleasedata"));
    EXPECT_EQ(seen, QStringList {"notes.txt"});
    // The stream is left rewound, ready for the caller to read from its start.
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data(), QByteArray("PRERELEASE\r\nbuild 7\r\n"));
}

TEST_F(ExeAttachmentTest, ExtractsIntoFilesWithTheirTimeAndReportsProgress)
{
    const QString folder = root.makeDir(QStringLiteral("out"));
    TJrtExeAttachment attachment;
    attachment.SetExeFile(write(twoSessions()));
    attachment.ExtractPath = folder;
    QList<int> progress;
    attachment.OnProgress = [&](const QString &, int percent, bool &) { progress << percent; };
    int pieces = 0;
    attachment.OnProgressItem = [&](const QString &, int, bool &) { ++pieces; };
    attachment.Extract(QStringLiteral("Extras"));
    QFile a(folder + QStringLiteral("/a.bin"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray(200000, 'a'));
    EXPECT_EQ(QFileInfo(a).lastModified().toUTC().date(), QDate(2000, 1, 1));
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    // Four pieces for 200000 bytes means at most 66666 bytes a piece, since three of those hold
    // 199998. This is a lower bound because the data of b.txt may add calls.
    EXPECT_GE(pieces, 4 + 2); // a.bin in four pieces, each item's start
}

TEST_F(ExeAttachmentTest, IgnoringEveryItemMakesNoFileAndStillEndsAt100)
{
    const QString folder = root.makeDir(QStringLiteral("out"));
    TJrtExeAttachment attachment;
    attachment.SetExeFile(write(twoSessions()));
    attachment.ExtractPath = folder;
    attachment.BeforeExtractItem = [](const QString &, const TJrtItemInfo &, QString &, bool &ignore) {
        ignore = true;
    };
    // No percentage is negative, so a missing progress call cannot pass for a result.
    int last = -1;
    attachment.OnProgress = [&](const QString &, int percent, bool &) { last = percent; };
    attachment.Extract(QStringLiteral("Extras"));
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_EQ(last, 100);
}

TEST_F(ExeAttachmentTest, DamagedOrHostileFilesRaiseTheirErrors)
{
    const QString folder = root.makeDir(QStringLiteral("out"));
    // A new attachment for each call, so nothing carries over from an extraction that failed.
    const auto extract = [&](const QByteArray &bytes, const QString &session) {
        TJrtExeAttachment attachment;
        attachment.SetExeFile(write(bytes));
        attachment.ExtractPath = folder;
        attachment.Extract(session);
    };
    const QString exe = root.file(QStringLiteral("Program Files/KwaParlan/KwaParlan.exe"));

    // An overwritten item header.
    QByteArray damaged = twoSessions();
    // Turns the name into "noXes.txt" without renewing the header's checksum. The trailers are
    // untouched, so the session is still found and the error comes from the item.
    damaged[int(damaged.indexOf("notes.txt")) + 2] = 'X';
    try {
        extract(damaged, QStringLiteral("PreReleaseData"));
        FAIL();
    } catch (const EJrtItemPrefixFormat &e) {
        EXPECT_EQ(e.message(), QStringLiteral("File prefix format error on extract from ") + exe);
    }

    // No such session; no session at all.
    EXPECT_THROW(extract(twoSessions(), QStringLiteral("Missing")), EJrtSessionNotFound);
    EXPECT_THROW(extract(QByteArray("MZ plain"), QStringLiteral("PreReleaseData")), EJrtSessionNotFound);
    EXPECT_THROW(extract(twoSessions(), QString(64, u'x')), EJrtSessionNameTooLong);

    // A trailer whose offset points past itself.
    QByteArray far("MZ");
    AppendSession(far, "S", {{"x.txt", "x"}});
    QByteArray trailer = far.right(JrtTrailerSize);
    put32(trailer, 62, 0x7FFFFFF0);
    // Sealed again after the change, so the signatures and checksum hold and the offset alone is
    // wrong.
    frame(trailer);
    far.replace(far.size() - JrtTrailerSize, JrtTrailerSize, trailer);
    EXPECT_THROW(extract(far, QStringLiteral("S")), EJrtSessionNotFound);

    // An item name that is a path, an unknown compression level.
    QByteArray path("MZ");
    AppendSession(path, "S", {{"../escape.txt", "x"}});
    EXPECT_THROW(extract(path, QStringLiteral("S")), EJrtExtractError);
    // Joined to the out folder, the name would have landed here, one level above it.
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("escape.txt"))));
    QByteArray level("MZ");
    AppendSession(level, "S", {{"x.txt", "x", 4}});
    EXPECT_THROW(extract(level, QStringLiteral("S")), EJrtUnsupportedCompression);
    // Covers all the extractions above: none of them left a file behind.
    EXPECT_TRUE(QDir(folder).isEmpty());

    TJrtExeAttachment names;
    EXPECT_THROW(names.SetKey(QString(24, u'k')), EJrtKeyTooLong);
    EXPECT_THROW(names.SetUser(QString(36, u'u')), EJrtUserNameTooLong);
    EXPECT_THROW(names.SetCreator(QString(64, u'c')), EJrtCreatorNameTooLong);
}

TEST_F(ExeAttachmentTest, ADamagedItemIsAnErrorAndLeavesTheFileThereAsItWas)
{
    const QString folder = root.makeDir(QStringLiteral("out"));
    const QByteArray data = QByteArray("the new contents ").repeated(5000);
    struct Case
    {
        const char *what;
        Item item;
    };
    // The data is 17 * 5000 = 85000 bytes, so the first two cases declare 85001 and 84999. Cutting
    // nine bytes removes the four-byte check and the last five bytes of packed data.
    const QList<Case> cases {
        {"declared longer than its data", {"x.txt", data, 2, 1}},
        {"data longer than declared", {"x.txt", data, 2, -1}},
        {"stream cut short", {"x.txt", data, 2, 0, 9}},
        {"check value spoilt", {"x.txt", data, 2, 0, 0, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case, so that a case is judged on its own effect.
        root.writeFile(QStringLiteral("out/x.txt"), "what was there");
        QByteArray exe("MZ");
        AppendSession(exe, "S", {c.item});
        TJrtExeAttachment attachment;
        attachment.SetExeFile(write(exe));
        attachment.ExtractPath = folder;
        EXPECT_THROW(attachment.Extract(QStringLiteral("S")), EJrtExtractError);
        QFile file(folder + QStringLiteral("/x.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("what was there"));
        // No partial output is listed beside the old file either.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList {QStringLiteral("x.txt")});
    }

    // An abort halfway leaves it as it was too; a whole item replaces it.
    QByteArray exe("MZ");
    AppendSession(exe, "S", {{"x.txt", data}});
    TJrtExeAttachment attachment;
    attachment.SetExeFile(write(exe));
    attachment.ExtractPath = folder;
    // The call at 0 percent lets the item start, and the first one above 0 stops it with data
    // already unpacked. Extract then returns without an exception, unlike for a damaged item.
    attachment.OnProgressItem = [](const QString &, int percent, bool &abort) { abort = percent > 0; };
    attachment.Extract(QStringLiteral("S"));
    QFile file(folder + QStringLiteral("/x.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("what was there"));
    // Closed before the second extraction: an open handle can block replacing the file on Windows,
    // and the QFile has to be opened afresh to read the new contents.
    file.close();
    attachment.OnProgressItem = nullptr;
    attachment.Extract(QStringLiteral("S"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), data);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList {QStringLiteral("x.txt")});
}

TEST_F(ExeAttachmentTest, AboutBoxShowsThePreReleaseMarkOnlyWhenAttached)
{
    TAboutBox marked(nullptr, write(twoSessions()));
    EXPECT_EQ(marked.windowTitle(), QStringLiteral("About Polling"));
    // isHidden tells whether the label itself was hidden. isVisible would be false in any case, as
    // the box is never shown.
    EXPECT_FALSE(marked.PreRelease->isHidden());
    EXPECT_EQ(marked.PreRelease->text(), QStringLiteral("Pre-Release Version"));
    EXPECT_TRUE(marked.Version->text().startsWith(QStringLiteral("VERSION:")));
    EXPECT_TRUE(marked.PhysMem->text().endsWith(QStringLiteral(" KB")));
    EXPECT_FALSE(marked.OSVersion->text().isEmpty());

    // Same session and item names but another text, so the mark depends on what the item says and
    // not on the session being there.
    QByteArray other("MZ");
    AppendSession(other, "PreReleaseData", {{"notes.txt", "RELEASE\r\n"}});
    TAboutBox unmarked(nullptr, write(other));
    EXPECT_TRUE(unmarked.PreRelease->isHidden());
    TAboutBox plain(nullptr, write("MZ nothing attached"));
    EXPECT_TRUE(plain.PreRelease->isHidden());
}

} // namespace
