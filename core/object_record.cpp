/*
 * Saves objects as tagged binary records and builds them again through registries that map class
 * names to versioned reader and writer procedures. A record holds a signature, a class name, a
 * two-byte version and a body; a nil object stops after its name. The outermost read or write
 * creates one buffered reader or writer on the stream, and nested objects share it, tracked by the
 * stream's depth counter, so buffered bytes stay in order. When the outermost call ends, the
 * writer is flushed, or the reader hands unread bytes back to the device. A class must be
 * registered before its records can pass either way.
 */
#include "core/object_record.h"

#include "core/code_page.h"
#include "core/containers.h"

#include <QBuffer>
#include <QHash>

#include <cstring>

EClassNotRegistered::EClassNotRegistered()
    : Exception(QStringLiteral("Class not registered"))
{ }

EDuplicateRegisteredClass::EDuplicateRegisteredClass()
    : Exception(QStringLiteral("Duplicate registered class"))
{ }

EClassVersionNotRegistered::EClassVersionNotRegistered()
    : Exception(QStringLiteral("Class version not registered"))
{ }

ECompareFuncNotRegistered::ECompareFuncNotRegistered()
    : Exception(QStringLiteral("Compare function not registered"))
{ }

EDuplicateCompareFunc::EDuplicateCompareFunc()
    : Exception(QStringLiteral("Duplicate compare function"))
{ }

namespace {

// Starts each record, nested ones included. The array has no terminating zero, so it is written
// and compared with an explicit length of 4.
const char Signature[4] = {'T', 'P', 'F', '0'};
// Stands where the class name would be when the object is null; no version or body follows it.
const QString NilObjectName = QStringLiteral("*NilObject*");

// Records nest no deeper than this: a deeper one is a damaged or hostile
// input, read as a format error before it can exhaust the stack.
constexpr int MaxRecordDepth = 256;

[[noreturn]] void streamReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

// The two registries. Entries keep their registration order; the hashes are
// exact (case-sensitive) indexes over them.
struct Registries
{
    // Owns the entries. The hash below holds plain pointers to them, which stay valid as the
    // vector grows because each entry is a separate heap allocation.
    std::vector<std::unique_ptr<TStreamableInterface>> classes;
    QHash<QString, TStreamableInterface *> classByName;
    std::vector<std::pair<QString, TCompareFunc>> compareFuncs;
    QHash<QString, TCompareFunc> compareByName;
    QHash<TCompareFunc, QString> nameByCompare; // the first name of each function
    bool started = false;
};

void registerLibraryClasses();

// Created on first use, so that any unit may register whenever it starts; the
// classes of this library are registered first.
Registries &registries()
{
    static Registries r;
    if (!r.started) {
        // Set before registering, because RegisterStreamable calls registries() again; with the
        // flag still false that call would start the registration over and recurse without end.
        r.started = true;
        RegisterContainerClasses();
        registerLibraryClasses();
    }
    return r;
}

const TStreamableInterface *findStreamable(const QString &name)
{
    // Gives null for an unknown name, which callers turn into EClassNotRegistered.
    return registries().classByName.value(name, nullptr);
}

// Picture and memory-stream bodies: a tagged size, then that many raw bytes.
qint32 checkedSize(qint64 size)
{
    // The size is stored as a signed 32-bit integer, so a larger body is refused here rather than
    // written with a truncated length.
    if (size > std::numeric_limits<qint32>::max())
        throw EWriteError(QStringLiteral("Stream write error"));
    return qint32(size);
}

qint32 readSize(TObjectReader &reader)
{
    // ReadInteger is signed, so a damaged record can yield a negative size; it is rejected before
    // it is used as a byte count.
    const qint32 size = reader.ReadInteger();
    if (size < 0)
        TObjectReader::InvalidValue();
    return size;
}

// The static cast relies on the registration: this procedure is bound only to the graphic classes
// in registerLibraryClasses.
void writeGraphic(const TObject *object, TObjectWriter &writer)
{
    const auto *graphic = static_cast<const TGraphic *>(object);
    writer.WriteInteger(checkedSize(graphic->Data.size()));
    writer.Write(graphic->Data);
}

void readGraphic(TObject *object, TObjectReader &reader)
{
    auto *graphic = static_cast<TGraphic *>(object);
    graphic->Data = reader.ReadBytes(readSize(reader));
}

void writeMemoryStream(const TObject *object, TObjectWriter &writer)
{
    const auto *stream = static_cast<const TMemoryStream *>(object);
    writer.WriteInteger(checkedSize(stream->Memory.size()));
    writer.Write(stream->Memory);
}

void readMemoryStream(TObject *object, TObjectReader &reader)
{
    auto *stream = static_cast<TMemoryStream *>(object);
    stream->Memory = reader.ReadBytes(readSize(reader));
    // The position is not part of the record, so a restored stream starts at its beginning.
    stream->Position = 0;
}

void registerLibraryClasses()
{
    RegisterStreamable(TBitmap::StaticClass(), {readGraphic}, {writeGraphic});
    RegisterStreamable(TIcon::StaticClass(), {readGraphic}, {writeGraphic});
    RegisterStreamable(TMetafile::StaticClass(), {readGraphic}, {writeGraphic});
    RegisterStreamable(TMemoryStream::StaticClass(), {readMemoryStream}, {writeMemoryStream});
}

} // namespace

// The position in readers is the format version minus one, so old entries must keep their place
// and new formats go at the end. Writing uses only the last writer. The class reference is kept as
// a pointer and must outlive the registry.
void RegisterStreamable(
    const TClassRef &cls, std::vector<TReaderProc> readers, std::vector<TWriterProc> writers)
{
    Registries &r = registries();
    if (r.classByName.contains(cls.Name()))
        throw EDuplicateRegisteredClass();
    // A record stores the version in two bytes, which limits how many formats a class can have.
    Q_ASSERT(writers.size() <= 0xFFFF);
    auto entry = std::make_unique<TStreamableInterface>();
    entry->ClassName = cls.Name();
    entry->Class = &cls;
    entry->Readers = std::move(readers);
    entry->Writers = std::move(writers);
    // The raw pointer is taken before the entry is moved into the vector; afterwards the local
    // pointer is empty.
    r.classByName.insert(entry->ClassName, entry.get());
    r.classes.push_back(std::move(entry));
}

const TClassRef &StreamableClassByName(const QString &name)
{
    const TStreamableInterface *entry = findStreamable(name);
    if (!entry)
        throw EClassNotRegistered();
    return *entry->Class;
}

void RegisterCompareFunc(const QString &name, TCompareFunc func)
{
    Registries &r = registries();
    if (r.compareByName.contains(name))
        throw EDuplicateCompareFunc();
    r.compareFuncs.emplace_back(name, func);
    r.compareByName.insert(name, func);
    // One function may be registered under several names. Only the first is kept here, so
    // CompareFuncName keeps giving the same name whatever aliases are added later.
    if (!r.nameByCompare.contains(func))
        r.nameByCompare.insert(func, name);
}

TCompareFunc CompareFuncByName(const QString &name)
{
    Registries &r = registries();
    auto it = r.compareByName.constFind(name);
    if (it == r.compareByName.constEnd())
        throw ECompareFuncNotRegistered();
    return it.value();
}

QString CompareFuncName(TCompareFunc func)
{
    Registries &r = registries();
    auto it = r.nameByCompare.constFind(func);
    if (it == r.nameByCompare.constEnd())
        throw ECompareFuncNotRegistered();
    return it.value();
}

// --- writer ---------------------------------------------------------------

TObjectWriter::TObjectWriter(TObjectStream &stream)
    : m_stream(stream)
{ }

// Hands the buffered bytes to the device. The length is cleared before the write, so a failed
// block is not sent again by a later call. A short write counts as a failure.
void TObjectWriter::Flush()
{
    if (m_length == 0)
        return;
    const qint64 length = m_length;
    m_length = 0;
    if (m_stream.m_device->write(m_buffer, length) != length)
        throw EWriteError(QStringLiteral("Stream write error"));
}

void TObjectWriter::Write(const void *data, qint64 size)
{
    if (size <= 0)
        return;
    if (m_length + size <= qint64(sizeof(m_buffer))) {
        std::memcpy(m_buffer + m_length, data, size_t(size));
        m_length += int(size);
        return;
    }
    // The block does not fit behind what is buffered, so the older bytes go out first to keep the
    // order. A block at least as large as the buffer then bypasses it; a smaller one starts the
    // new buffer.
    Flush();
    if (size >= qint64(sizeof(m_buffer))) {
        if (m_stream.m_device->write(static_cast<const char *>(data), size) != size)
            throw EWriteError(QStringLiteral("Stream write error"));
        return;
    }
    std::memcpy(m_buffer, data, size_t(size));
    m_length = int(size);
}

void TObjectWriter::WriteByte(uint8_t b)
{
    if (m_length == int(sizeof(m_buffer)))
        Flush();
    m_buffer[m_length++] = char(b);
}

// Picks the shortest tag that holds the value and writes its bytes lowest first. For example, 300
// is 0x012C and becomes vtInt16, 0x2C, 0x01, while -1 becomes vtInt8, 0xFF.
void TObjectWriter::WriteInteger(qint32 value)
{
    uint8_t bytes[5];
    int n;
    if (value >= -128 && value <= 127) {
        bytes[0] = vtInt8;
        n = 1;
    } else if (value >= -32768 && value <= 32767) {
        bytes[0] = vtInt16;
        n = 2;
    } else {
        bytes[0] = vtInt32;
        n = 4;
    }
    const uint32_t u = uint32_t(value);
    for (int i = 0; i < n; ++i)
        bytes[1 + i] = uint8_t(u >> (8 * i));
    Write(bytes, n + 1);
}

void TObjectWriter::WriteString(const QString &value)
{
    const QByteArray text = ToCp1252(value);
    // The length counts encoded bytes. Up to 255 it fits in one byte after vtString; 256 needs
    // vtLongString and is stored as 00 01 00 00.
    const qint64 length = text.size();
    if (length <= 255) {
        const uint8_t head[2] = {vtString, uint8_t(length)};
        Write(head, 2);
    } else {
        const uint32_t n = uint32_t(checkedSize(length));
        const uint8_t head[5]
            = {vtLongString, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        Write(head, 5);
    }
    Write(text.constData(), length);
}

void TObjectWriter::WriteBoolean(bool value)
{
    WriteByte(value ? vtTrue : vtFalse);
}

void TObjectWriter::WriteFloat(double value)
{
    WriteExtended(DoubleToExtended(value));
}

void TObjectWriter::WriteExtended(const TExtended &value)
{
    WriteByte(vtExtended);
    Write(value.Bytes.data(), qint64(value.Bytes.size()));
}

void TObjectWriter::WriteDateTime(TDateTime value)
{
    WriteFloat(value.Days());
}

void TObjectWriter::WriteListBegin()
{
    WriteByte(vtListBegin);
}

void TObjectWriter::WriteListEnd()
{
    WriteByte(vtListEnd);
}

void TObjectWriter::WriteObject(const TObject *object)
{
    // Called from a writer procedure, this finds the stream depth above zero and so appends to the
    // same buffer as the enclosing record.
    WriteObjectRecord(m_stream, object);
}

// --- reader ---------------------------------------------------------------

TObjectReader::TObjectReader(TObjectStream &stream)
    : m_stream(stream)
    , m_data(m_buffer)
{
    // A memory stream is read directly from the QBuffer's bytes without copying. The pointer is
    // held while the reader lives, so those bytes must not change during a read.
    if (stream.m_memory) {
        const QByteArray &bytes = static_cast<const QBuffer *>(stream.m_device.get())->data();
        m_inPlace = true;
        m_data = bytes.constData();
        m_pos = std::min<qint64>(stream.m_device->pos(), bytes.size());
        m_end = bytes.size();
    }
}

void TObjectReader::InvalidValue()
{
    throw EReadError(QStringLiteral("Invalid property value"));
}

void TObjectReader::Fill()
{
    // In place, the window already spans all the data, so running out means the end of the stream.
    if (m_inPlace)
        streamReadError();
    const qint64 n = m_stream.m_device->read(m_buffer, qint64(sizeof(m_buffer)));
    m_pos = 0;
    m_end = n > 0 ? n : 0;
    if (m_end == 0)
        streamReadError();
}

// Puts the device just behind the last byte consumed, so the next record or another user of the
// device continues there. In place the device has not moved, so it jumps to m_pos. Otherwise it
// steps back over the read-ahead: with 1000 bytes fetched and 300 used, it goes back 700.
void TObjectReader::GiveBack()
{
    QIODevice &device = *m_stream.m_device;
    if (m_inPlace) {
        device.seek(m_pos);
        return;
    }
    const qint64 unread = m_end - m_pos;
    m_pos = m_end = 0;
    if (unread > 0 && !device.isSequential())
        device.seek(device.pos() - unread);
}

uint8_t TObjectReader::ReadByte()
{
    if (m_pos == m_end)
        Fill();
    return uint8_t(m_data[m_pos++]);
}

// Peeks at the next tag without consuming it, refilling the buffer if needed.
uint8_t TObjectReader::NextValue()
{
    if (m_pos == m_end)
        Fill();
    return uint8_t(m_data[m_pos]);
}

// Delivers exactly the requested bytes or throws. Buffered bytes are used up first, and a request
// may span several refills. Fill never returns with an empty buffer, so each pass makes progress.
void TObjectReader::Read(void *data, qint64 size)
{
    char *out = static_cast<char *>(data);
    while (size > 0) {
        if (m_pos == m_end) {
            if (!m_inPlace && size >= qint64(sizeof(m_buffer))) {
                // Large blocks go straight from the device to their place.
                const qint64 n = m_stream.m_device->read(out, size);
                if (n <= 0)
                    streamReadError();
                out += n;
                size -= n;
                continue;
            }
            Fill();
        }
        const qint64 n = std::min<qint64>(size, m_end - m_pos);
        std::memcpy(out, m_data + m_pos, size_t(n));
        m_pos += n;
        out += n;
        size -= n;
    }
}

QByteArray TObjectReader::ReadBytes(qint64 size)
{
    if (size < 0)
        InvalidValue();
    // A damaged length must not reserve more memory than the stream can hold.
    QIODevice &device = *m_stream.m_device;
    // In place, m_end - m_pos already counts all remaining bytes, so adding the device's count
    // would count them twice. A sequential device cannot tell its total, so the check is left out
    // there.
    const qint64 ahead = m_inPlace ? 0 : device.bytesAvailable();
    if ((m_inPlace || !device.isSequential()) && size > (m_end - m_pos) + ahead)
        streamReadError();
    QByteArray bytes(size, Qt::Uninitialized);
    Read(bytes.data(), size);
    return bytes;
}

qint32 TObjectReader::ReadInteger()
{
    const uint8_t tag = ReadByte();
    switch (tag) {
    case vtInt8:
        return qint32(int8_t(ReadByte()));
    case vtInt16: {
        uint8_t b[2];
        Read(b, 2);
        // The cast through int16_t restores the sign: bytes 00 80 give 0x8000, which becomes
        // -32768.
        return qint32(int16_t(uint16_t(b[0] | (b[1] << 8))));
    }
    case vtInt32: {
        uint8_t b[4];
        Read(b, 4);
        return qint32(
            uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    }
    default:
        InvalidValue();
    }
}

QString TObjectReader::ReadString()
{
    const uint8_t tag = ReadByte();
    qint64 length;
    if (tag == vtString) {
        length = ReadByte();
    } else if (tag == vtLongString) {
        uint8_t b[4];
        Read(b, 4);
        length = qint64(
            uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    } else {
        InvalidValue();
    }
    if (length <= m_end - m_pos) {
        // The common case: the whole text is in the buffer.
        const QString text = FromCp1252(m_data + m_pos, length);
        m_pos += length;
        return text;
    }
    // The text runs past the buffered bytes; ReadBytes checks the length against what remains and
    // joins the pieces.
    return FromCp1252(ReadBytes(length));
}

bool TObjectReader::ReadBoolean()
{
    return ReadByte() == vtTrue;
}

TExtended TObjectReader::ReadExtended()
{
    // Only peeks, because ReadInteger must still find the tag. Whole numbers stored as integers
    // are thus accepted where a float is expected.
    const uint8_t tag = NextValue();
    if (tag == vtInt8 || tag == vtInt16 || tag == vtInt32)
        return Int64ToExtended(ReadInteger());
    if (tag != vtExtended)
        InvalidValue();
    ReadByte();
    TExtended value;
    Read(value.Bytes.data(), qint64(value.Bytes.size()));
    return value;
}

double TObjectReader::ReadFloat()
{
    return ExtendedToDouble(ReadExtended());
}

TDateTime TObjectReader::ReadDateTime()
{
    const double days = ReadFloat();
    // The stored number can be any float, so it is checked before it becomes a date.
    if (!IsDateTimeInRange(days))
        InvalidValue();
    return TDateTime::FromDays(days);
}

void TObjectReader::ReadListBegin()
{
    if (ReadByte() != vtListBegin)
        InvalidValue();
}

void TObjectReader::ReadListEnd()
{
    if (ReadByte() != vtListEnd)
        InvalidValue();
}

std::unique_ptr<TObject> TObjectReader::ReadObject()
{
    return ReadObjectRecord(m_stream);
}

// --- stream ---------------------------------------------------------------

TObjectStream::TObjectStream(std::unique_ptr<QIODevice> device)
    : m_device(std::move(device))
{
    if (!m_device->isOpen())
        m_device->open(QIODevice::ReadWrite);
}

TObjectStream::TObjectStream()
    : TObjectStream(QByteArray())
{ }

TObjectStream::TObjectStream(const QByteArray &bytes)
    : m_memory(true)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadWrite);
    m_device = std::move(buffer);
}

TObjectStream::~TObjectStream() = default;

QByteArray TObjectStream::Bytes() const
{
    // A stream over a caller's device gives an empty array. Written data shows up here once the
    // outermost record has been flushed.
    return m_memory ? static_cast<const QBuffer *>(m_device.get())->data() : QByteArray();
}

void TObjectStream::Rewind()
{
    m_device->seek(0);
}

// --- records --------------------------------------------------------------

void WriteObjectRecord(TObjectStream &stream, const TObject *object)
{
    const TStreamableInterface *entry = nullptr;
    if (object) {
        // The class is looked up before anything is written, so an unregistered outermost object
        // leaves the stream untouched.
        entry = findStreamable(object->ClassName());
        if (!entry)
            throw EClassNotRegistered();
        if (entry->Writers.empty())
            throw EClassVersionNotRegistered();
    }
    // Depth zero marks the outermost record, which alone creates, flushes and releases the shared
    // writer.
    const bool outer = stream.m_depth == 0;
    qint64 start = 0;
    if (outer) {
        start = stream.m_device->pos();
        stream.m_writer.reset(new TObjectWriter(stream));
    }
    TObjectWriter &writer = *stream.m_writer;
    ++stream.m_depth;
    try {
        writer.Write(Signature, 4);
        if (object) {
            writer.WriteString(entry->ClassName);
            const uint16_t version = entry->Version();
            // Low byte first, matching ReadObjectRecord: version 258 is stored as 02 01.
            const uint8_t v[2] = {uint8_t(version), uint8_t(version >> 8)};
            writer.Write(v, 2);
            entry->Writers.back()(object, writer);
        } else {
            writer.WriteString(NilObjectName);
        }
    } catch (...) {
        --stream.m_depth;
        if (outer) {
            // Drop the unfinished record: the next one starts where it began.
            stream.m_writer.reset();
            if (!stream.m_device->isSequential())
                stream.m_device->seek(start);
        }
        throw;
    }
    --stream.m_depth;
    if (outer) {
        // Taken out of the stream first, so the writer is gone from it even if the flush throws.
        std::unique_ptr<TObjectWriter> done = std::move(stream.m_writer);
        done->Flush();
    }
}

// Mirrors WriteObjectRecord: the outermost call owns the reader, and nested calls from reader
// procedures continue on it. A nil record returns null without an error.
std::unique_ptr<TObject> ReadObjectRecord(TObjectStream &stream)
{
    const bool outer = stream.m_depth == 0;
    if (outer)
        stream.m_reader.reset(new TObjectReader(stream));
    TObjectReader &reader = *stream.m_reader;
    ++stream.m_depth;
    std::unique_ptr<TObject> object;
    try {
        // Checked inside the try block, so the depth raised above is lowered again by the handler.
        // Level 256 is still accepted and 257 fails.
        if (stream.m_depth > MaxRecordDepth)
            throw EReadError(QStringLiteral("Invalid stream format"));
        char signature[4];
        reader.Read(signature, 4);
        if (std::memcmp(signature, Signature, 4) != 0)
            throw EReadError(QStringLiteral("Invalid stream format"));
        const QString name = reader.ReadString();
        if (name != NilObjectName) {
            uint8_t v[2];
            reader.Read(v, 2);
            const uint16_t version = uint16_t(v[0] | (v[1] << 8));
            const TStreamableInterface *entry = findStreamable(name);
            if (!entry)
                throw EClassNotRegistered();
            object = entry->Class->CreateBlank();
            if (!object)
                throw EClassNotRegistered();
            // Versions count from 1; zero would index before the first reader, and a number above
            // the list comes from a format this registration does not know.
            if (version == 0 || version > entry->Readers.size())
                throw EClassVersionNotRegistered();
            entry->Readers[version - 1](object.get(), reader);
        }
    } catch (...) {
        // The partly filled object is destroyed, so the caller gets either a complete object or an
        // exception.
        object.reset();
        --stream.m_depth;
        if (outer) {
            reader.GiveBack();
            stream.m_reader.reset();
        }
        throw;
    }
    --stream.m_depth;
    if (outer) {
        // Must come before the reset, since reader refers to the object that m_reader owns.
        reader.GiveBack();
        stream.m_reader.reset();
    }
    return object;
}

// Copies by writing a record to memory and reading it back, so the class must be registered with
// both directions, and the copy holds only what its procedures store.
std::unique_ptr<TObject> CloneObject(const TObject *object)
{
    if (!object)
        return nullptr;
    TObjectStream stream;
    WriteObjectRecord(stream, object);
    // Writing leaves the position behind the record; reading has to start at its signature.
    stream.Rewind();
    return ReadObjectRecord(stream);
}
