#pragma once

#include "core/object.h"
#include "core/value_formats.h"
#include "platform/base/exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

// Object records: the self-delimiting byte form of a streamable object.
//
//   "TPF0"  tagged string: class name  version (2 bytes, LE, untagged)  body
//
// The record of no object is "TPF0" and the tagged string "*NilObject*". A
// body is written by the writer procedure registered for the class's newest
// version and read by the reader procedure of the version found in the record.
// Nested records (a container's items) stand inline in their parent's body.
//
// Everything here runs on one thread.

class EClassNotRegistered : public Exception
{
public:
    EClassNotRegistered();
};

class EDuplicateRegisteredClass : public Exception
{
public:
    EDuplicateRegisteredClass();
};

class EClassVersionNotRegistered : public Exception
{
public:
    EClassVersionNotRegistered();
};

class ECompareFuncNotRegistered : public Exception
{
public:
    ECompareFuncNotRegistered();
};

class EDuplicateCompareFunc : public Exception
{
public:
    EDuplicateCompareFunc();
};

// The stream layer's read error: "Invalid stream format" (no signature),
// "Invalid property value" (a tag the reader did not expect, or a value out of
// range) and "Stream read error" (the stream ended inside a record).
class EReadError : public Exception
{
public:
    using Exception::Exception;
};

// The stream layer's write error: "Stream write error".
class EWriteError : public Exception
{
public:
    using Exception::Exception;
};

class TObjectReader;
class TObjectWriter;
class TObjectStream;

// A reader procedure fills a blank instance from the values that follow; a
// writer procedure writes the body of an object. Each receives the object as
// the registered class (cast it with static_cast).
using TReaderProc = void (*)(TObject *object, TObjectReader &reader);
using TWriterProc = void (*)(const TObject *object, TObjectWriter &writer);

// One entry of the streamable-class registry.
struct TStreamableInterface
{
    QString ClassName;
    const TClassRef *Class = nullptr;
    std::vector<TReaderProc> Readers; // Readers[0] reads version 1, ...
    std::vector<TWriterProc> Writers; // the last one writes every record
    uint16_t Version() const { return uint16_t(Writers.size()); }
};

// Adds a class under its class name; its version becomes the number of writer
// procedures. Raises EDuplicateRegisteredClass when the name is taken (the
// first registration stays). The class must be creatable (KWA_OBJECT).
void RegisterStreamable(
    const TClassRef &cls, std::vector<TReaderProc> readers, std::vector<TWriterProc> writers);
// The registered class of exactly that name; raises EClassNotRegistered.
const TClassRef &StreamableClassByName(const QString &name);

// Raises EDuplicateCompareFunc when the name is taken (the first stays).
void RegisterCompareFunc(const QString &name, TCompareFunc func);
// Raise ECompareFuncNotRegistered when there is no such entry.
TCompareFunc CompareFuncByName(const QString &name);
// The name of the first entry, in registration order, holding the function.
QString CompareFuncName(TCompareFunc func);

// Tags of the values in a record body.
enum TValueTag : uint8_t
{
    vtListEnd = 0x00,
    vtListBegin = 0x01,
    vtInt8 = 0x02,
    vtInt16 = 0x03,
    vtInt32 = 0x04,
    vtExtended = 0x05,
    vtString = 0x06,
    vtFalse = 0x08,
    vtTrue = 0x09,
    vtLongString = 0x0C,
};

// Writes the values of a body; it exists while a top-level record is being
// written and buffers 4096 bytes in front of the device.
class TObjectWriter
{
public:
    TObjectWriter(const TObjectWriter &) = delete;
    TObjectWriter &operator=(const TObjectWriter &) = delete;

    // Raw bytes, without tag or length.
    void Write(const void *data, qint64 size);
    void Write(const QByteArray &bytes) { Write(bytes.constData(), bytes.size()); }
    // The shortest of the forms 0x02 (8-bit), 0x03 (16-bit), 0x04 (32-bit).
    void WriteInteger(qint32 value);
    // Single-byte characters of code page 1252 ('?' for what it cannot
    // hold); 0x06 up to 255 characters, else 0x0C.
    void WriteString(const QString &value);
    void WriteBoolean(bool value);
    // 0x05 and an 80-bit extended float.
    void WriteFloat(double value);
    void WriteExtended(const TExtended &value);
    // A tagged float holding days since 30 December 1899, exactly as kept.
    void WriteDateTime(TDateTime value);
    void WriteListBegin();
    void WriteListEnd();
    // A nested record (of none, for null).
    void WriteObject(const TObject *object);

private:
    friend class TObjectStream;
    friend void WriteObjectRecord(TObjectStream &, const TObject *);
    explicit TObjectWriter(TObjectStream &stream);
    void WriteByte(uint8_t b);
    void Flush();

    TObjectStream &m_stream;
    int m_length = 0;
    char m_buffer[4096];
};

// Reads the values of a body; it exists while a top-level record is being
// read, reads up to 4096 bytes ahead and gives back what it did not use when
// the record ends, so the device stands right after the bytes consumed. Over a
// memory stream it reads the bytes in place, without copying them first.
class TObjectReader
{
public:
    TObjectReader(const TObjectReader &) = delete;
    TObjectReader &operator=(const TObjectReader &) = delete;

    // Raw bytes; "Stream read error" when the stream ends first.
    void Read(void *data, qint64 size);
    QByteArray ReadBytes(qint64 size);
    // Accepts all three integer forms whatever the value.
    qint32 ReadInteger();
    // Accepts 0x06 and 0x0C; the bytes are code page 1252.
    QString ReadString();
    // 0x09 is true; any other tag is consumed and read as false.
    bool ReadBoolean();
    // Accepts 0x05 with 10 bytes, or a tagged integer.
    double ReadFloat();
    TExtended ReadExtended();
    // A tagged float kept exactly; a value outside the years 1 to 9999 (or
    // not a number) is "Invalid property value".
    TDateTime ReadDateTime();
    void ReadListBegin();
    void ReadListEnd();
    // The next tag, not consumed.
    uint8_t NextValue();
    // The next tag is the list end (not consumed).
    bool EndOfList() { return NextValue() == vtListEnd; }
    // A nested record: its object, or null for the record of none.
    std::unique_ptr<TObject> ReadObject();
    // A nested record that must hold an instance of T (or none); any other
    // object is freed and raises "Invalid property value".
    template<class T> std::unique_ptr<T> ReadObjectOf()
    {
        std::unique_ptr<TObject> object = ReadObject();
        if (object && !object->Is<T>())
            InvalidValue();
        return std::unique_ptr<T>(static_cast<T *>(object.release()));
    }

    [[noreturn]] static void InvalidValue();

private:
    friend class TObjectStream;
    friend std::unique_ptr<TObject> ReadObjectRecord(TObjectStream &);
    explicit TObjectReader(TObjectStream &stream);
    uint8_t ReadByte();
    void Fill();
    void GiveBack();

    TObjectStream &m_stream;
    const char *m_data = nullptr; // m_buffer, or the memory stream's bytes
    qint64 m_pos = 0;
    qint64 m_end = 0;
    bool m_inPlace = false;
    char m_buffer[4096];
};

// Reads and writes object records on a byte device that it owns. It counts
// the depth of records in progress: nested records go through the writer or
// reader of the outermost one.
class TObjectStream
{
public:
    // Takes ownership of the device, opening it for reading and writing when
    // it is not open yet.
    explicit TObjectStream(std::unique_ptr<QIODevice> device);
    // Over a new, empty memory buffer.
    TObjectStream();
    // Over a memory buffer holding these bytes, positioned at the start.
    explicit TObjectStream(const QByteArray &bytes);
    ~TObjectStream();
    TObjectStream(const TObjectStream &) = delete;
    TObjectStream &operator=(const TObjectStream &) = delete;

    QIODevice &Device() { return *m_device; }
    // The content of a memory stream (empty for other devices).
    QByteArray Bytes() const;
    // Moves the device to its start.
    void Rewind();
    int Depth() const { return m_depth; }

private:
    friend class TObjectWriter;
    friend class TObjectReader;
    friend void WriteObjectRecord(TObjectStream &, const TObject *);
    friend std::unique_ptr<TObject> ReadObjectRecord(TObjectStream &);

    std::unique_ptr<QIODevice> m_device;
    bool m_memory = false;
    int m_depth = 0;
    std::unique_ptr<TObjectWriter> m_writer;
    std::unique_ptr<TObjectReader> m_reader;
};

// Writes one record at the stream's position. An unregistered class raises
// EClassNotRegistered before any byte is written. When writing a top-level
// record fails part-way, its bytes still in the writer's buffer are dropped
// and the device is put back to where the record began.
void WriteObjectRecord(TObjectStream &stream, const TObject *object);
// Reads one record at the stream's position: the new object, or null for the
// record of none. Records nested more than 256 deep are "Invalid stream
// format". When reading fails, whatever was built is freed, the depth
// returns to 0 and the device stands right after the last byte consumed.
std::unique_ptr<TObject> ReadObjectRecord(TObjectStream &stream);

// A deep copy through the object record (null for null).
std::unique_ptr<TObject> CloneObject(const TObject *object);
template<class T> std::unique_ptr<T> CloneObject(const T *object)
{
    std::unique_ptr<TObject> copy = CloneObject(static_cast<const TObject *>(object));
    if (copy && !copy->Is<T>())
        TObjectReader::InvalidValue();
    return std::unique_ptr<T>(static_cast<T *>(copy.release()));
}

// A memory stream of the class library, streamable as its whole content.
class TMemoryStream : public TObject
{
    KWA_OBJECT(TMemoryStream, TObject)
public:
    TMemoryStream() = default;
    QByteArray Memory;
    qint64 Position = 0;
};

// A picture of the class library, kept as the data its graphics layer saves
// (decoding it is left to the window layer).
class TGraphic : public TObject
{
    KWA_ABSTRACT_OBJECT(TGraphic, TObject)
public:
    QByteArray Data;
};

class TBitmap : public TGraphic
{
    KWA_OBJECT(TBitmap, TGraphic)
public:
    TBitmap() = default;
};

class TIcon : public TGraphic
{
    KWA_OBJECT(TIcon, TGraphic)
public:
    TIcon() = default;
};

class TMetafile : public TGraphic
{
    KWA_OBJECT(TMetafile, TGraphic)
public:
    TMetafile() = default;
};
