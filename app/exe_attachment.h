#pragma once

#include "platform/base/exception.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QIODevice;

// Errors of the executable attachments, with their messages.
KWA_DECLARE_EXCEPTION(EJrtError, Exception)
KWA_DECLARE_EXCEPTION(EJrtSessionNameTooLong, EJrtError) // "Session name too long"
KWA_DECLARE_EXCEPTION(EJrtSessionNotFound, EJrtError) // "Session not found on extract from " + file
KWA_DECLARE_EXCEPTION(EJrtItemPrefixFormat, EJrtError) // "File prefix format error on extract from " + file
KWA_DECLARE_EXCEPTION(EJrtUnsupportedCompression, EJrtError) // "Unsupported compression error on extract from " + file
KWA_DECLARE_EXCEPTION(EJrtExtractError, EJrtError) // "Extract error on " + directory + item
KWA_DECLARE_EXCEPTION(EJrtCreatorNameTooLong, EJrtError) // "Creator name too long"
KWA_DECLARE_EXCEPTION(EJrtKeyTooLong, EJrtError) // "Key too long"
KWA_DECLARE_EXCEPTION(EJrtUserNameTooLong, EJrtError) // "User name too long"

enum TJrtCompressionLevel
{
    clNone = 0,
    clFastest = 1,
    clDefault = 2,
    clMax = 3
};

// What the extract events learn of an item.
struct TJrtItemInfo
{
    uint32_t UncompressedSize = 0;
    uint32_t CompressedSize = 0;
    uint64_t FileTime = 0; // Windows file time: 100 ns since 1 January 1601 UTC
    TJrtCompressionLevel CompressionLevel = clDefault;
};

// The layout of attached sessions at the end of a file (all integers 32-bit
// little-endian; two signatures frame every trailer and header; each carries a
// checksum of the bytes before it: r := 3r + b, wrapping at 32 bits).
constexpr uint32_t JrtSignatureStart = 0x6A4A61A3;
constexpr uint32_t JrtSignatureEnd = 0x8CF9BF0D;
constexpr int JrtTrailerSize = 278;
constexpr int JrtItemHeaderSize = 544;
uint32_t AttachmentChecksum(const char *bytes, int size);

// Finds a named session of compressed items appended to an executable and
// extracts its items into files or into a stream, walking backwards from the
// end of the file.
//
// Everything read from the file is checked before it is used: offsets and
// sizes must lie inside the file (and inside their session), and an item's
// name is never a path: it must be a plain file name, and it is written only
// into the extraction folder (ExtractPath, or the folder BeforeExtractItem
// gives; the folder recorded in the file is not trusted). Errors raise the
// exception classes above; an item left incomplete by an error or an abort is
// deleted.
class TJrtExeAttachment : public QObject
{
    Q_OBJECT

public:
    explicit TJrtExeAttachment(QObject *parent = nullptr);

    QString ExeFile() const { return m_exeFile; }
    // Also sets UseCurrentExeOnExtract to whether the name is empty.
    void SetExeFile(const QString &file);
    bool UseCurrentExeOnExtract() const { return m_useCurrentExe; }
    // True clears ExeFile.
    void SetUseCurrentExeOnExtract(bool value);
    QString ExtractPath;
    QString OutFile;
    QStringList Items;
    QString Creator() const { return m_creator; }
    void SetCreator(const QString &value); // fewer than 64 characters
    QString Key() const { return m_key; }
    void SetKey(const QString &value); // at most 23 characters
    QString User() const { return m_user; }
    void SetUser(const QString &value); // at most 35 characters
    TJrtCompressionLevel CompressionLevel = clDefault;

    // The stream items are extracted into instead of files (not owned);
    // rewound to its start after each item.
    void SetTargetStream(QIODevice *stream) { m_target = stream; }

    // Events. BeforeExtractItem may change the directory or ask to ignore
    // the item; the progress events may ask to abort.
    std::function<void(const QString &item, const TJrtItemInfo &info, QString &directory, bool &ignore)>
        BeforeExtractItem;
    std::function<void(const QString &item, const TJrtItemInfo &info, const QString &directory)> AfterExtractItem;
    std::function<void(const QString &item, int percent, bool &abort)> OnProgress;
    std::function<void(const QString &item, int percent, bool &abort)> OnProgressItem;

    // Extracts every item of the session (name matched without case).
    void Extract(const QString &sessionName);

private:
    QString m_exeFile;
    bool m_useCurrentExe = true;
    QString m_creator;
    QString m_key;
    QString m_user;
    QIODevice *m_target = nullptr;
};
