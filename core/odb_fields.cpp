/*
 * Implements the fields and indexes of the object database and their record bodies. A field keeps
 * its value as raw bytes laid out by its type, and the typed getters and setters convert to and
 * from those bytes after checking the type. An index refers to its key fields by name only. The
 * constructors register both classes for streaming, and each reader must take values in exactly
 * the order its writer put them.
 */
#include "core/object_database.h"

#include "core/code_page.h"
#include "core/value_formats.h"

#include <QtEndian>

#include <cstring>

// --- registration ---------------------------------------------------------

uint8_t CompareOdbField(const TObject *a, const TObject *b)
{
    // Type and value play no part: two fields of the same name compare as equal.
    return CompareStringsNoCase(
        static_cast<const TOdbField *>(a)->Name(), static_cast<const TOdbField *>(b)->Name());
}

uint8_t CompareOdbIndex(const TObject *a, const TObject *b)
{
    return CompareStringsNoCase(
        static_cast<const TOdbIndex *>(a)->Name(), static_cast<const TOdbIndex *>(b)->Name());
}

struct OdbStreaming
{
    // Body: tagged string name; tagged integer type; tagged integer size;
    // then size raw bytes of the value buffer.
    static void WriteField(const TObject *object, TObjectWriter &w)
    {
        const auto *field = static_cast<const TOdbField *>(object);
        w.WriteString(field->m_name);
        // The enumerator's number goes into the record, so renumbering the field types would
        // change the meaning of stored records.
        w.WriteInteger(field->m_fieldType);
        w.WriteInteger(field->m_size);
        // Raw bytes carry no length, so the size written just before tells ReadField how many to
        // take.
        w.Write(field->m_value);
    }

    static void ReadField(TObject *object, TObjectReader &r)
    {
        auto *field = static_cast<TOdbField *>(object);
        field->m_name = r.ReadString();
        const qint32 type = r.ReadInteger();
        if (type < oftString || type > oftAutoInc)
            TObjectReader::InvalidValue();
        const qint32 size = r.ReadInteger();
        // Checked before the cast to uint8_t, where 256 would turn into 0.
        if (size < 0 || size > 255)
            TObjectReader::InvalidValue();
        field->m_fieldType = TOdbFieldType(type);
        field->m_size = uint8_t(size);
        field->m_value = r.ReadBytes(size);
    }

    // Body: the key-field list as a nested record; tagged string name; tagged
    // integer count of options; each option of the set in ascending order.
    static void WriteIndex(const TObject *object, TObjectWriter &w)
    {
        const auto *index = static_cast<const TOdbIndex *>(object);
        w.WriteObject(index->m_fields.get());
        w.WriteString(index->m_name);
        // Collected first because the count has to stand in front of the options.
        std::vector<qint32> options;
        for (qint32 option = oioPrimary; option <= oioDescending; ++option) {
            if (index->m_options.Contains(TOdbIndexOption(option)))
                options.push_back(option);
        }
        w.WriteInteger(qint32(options.size()));
        for (qint32 option : options)
            w.WriteInteger(option);
    }

    static void ReadIndex(TObject *object, TObjectReader &r)
    {
        auto *index = static_cast<TOdbIndex *>(object);
        std::unique_ptr<TUnorderedList> fields = r.ReadObjectOf<TUnorderedList>();
        // The record of none is refused because FieldNames dereferences the list.
        if (!fields)
            TObjectReader::InvalidValue();
        index->m_fields = std::move(fields);
        index->m_name = r.ReadString();
        const qint32 count = r.ReadInteger();
        if (count < 0 || count > 4)
            TObjectReader::InvalidValue();
        index->m_options = TOdbIndexOptions();
        for (qint32 i = 0; i < count; ++i) {
            const qint32 option = r.ReadInteger();
            if (option < oioPrimary || option > oioDescending)
                TObjectReader::InvalidValue();
            index->m_options.Include(TOdbIndexOption(option));
        }
    }
};

// Runs its registrations once; a second pass would raise, as the names are taken. Code that reads
// records before making any field or index must call this itself, because the reader looks a class
// up by name before an instance exists.
void RegisterObjectDatabaseClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterCompareFunc(QStringLiteral("CompareOdbField"), CompareOdbField);
    RegisterCompareFunc(QStringLiteral("CompareOdbIndex"), CompareOdbIndex);
    // One reader and one writer make this version 1. A changed body needs a further pair appended,
    // with the old reader kept in first place for existing records.
    RegisterStreamable(TOdbField::StaticClass(), {OdbStreaming::ReadField}, {OdbStreaming::WriteField});
    RegisterStreamable(TOdbIndex::StaticClass(), {OdbStreaming::ReadIndex}, {OdbStreaming::WriteIndex});
}

// --- TOdbField ------------------------------------------------------------

TOdbField::TOdbField(const QString &name, TOdbFieldType fieldType, uint8_t size)
    : m_name(name)
    , m_fieldType(fieldType)
{
    RegisterObjectDatabaseClasses();
    switch (fieldType) {
    case oftString:
        // The size counts the length byte: a size of 11 holds 10 characters. The other types
        // ignore the size passed in.
        m_size = size;
        break;
    case oftFloat:
        m_size = 10;
        break;
    case oftInteger:
    case oftAutoInc:
        m_size = 4;
        break;
    }
    // All zero bytes read back as an empty string, 0.0 or 0, depending on the type.
    m_value = QByteArray(m_size, '\0');
}

void TOdbField::CheckType(TOdbFieldType a, TOdbFieldType b) const
{
    if (m_fieldType != a && m_fieldType != b)
        RaiseOdbError<EOdbInvalidFieldType>();
}

QString TOdbField::GetStringValue() const
{
    CheckType(oftString);
    if (m_value.isEmpty())
        return QString();
    // The length byte is taken as unsigned, since 200 in a signed char would be negative, and is
    // capped at the bytes that follow it: a length of 50 in an 11-byte buffer gives 10.
    const int length = qMin(int(uint8_t(m_value[0])), int(m_value.size()) - 1);
    return FromCp1252(m_value.constData() + 1, length);
}

void TOdbField::SetStringValue(const QString &value)
{
    CheckType(oftString);
    if (m_value.isEmpty())
        return;
    // Cut after conversion, so the limit counts code page bytes; longer text is shortened without
    // an error.
    const QByteArray bytes = ToCp1252(value).left(m_value.size() - 1);
    // Clears what a longer earlier value left behind, as WriteField stores the whole buffer.
    m_value.fill('\0');
    m_value[0] = char(uint8_t(bytes.size()));
    std::memcpy(m_value.data() + 1, bytes.constData(), size_t(bytes.size()));
}

double TOdbField::GetFloatValue() const
{
    CheckType(oftFloat);
    TExtended value;
    std::memcpy(value.Bytes.data(), m_value.constData(), value.Bytes.size());
    return ExtendedToDouble(value);
}

void TOdbField::SetFloatValue(double value)
{
    CheckType(oftFloat);
    const TExtended extended = DoubleToExtended(value);
    std::memcpy(m_value.data(), extended.Bytes.data(), extended.Bytes.size());
}

qint32 TOdbField::GetIntegerValue() const
{
    CheckType(oftInteger, oftAutoInc);
    return qFromLittleEndian<qint32>(m_value.constData());
}

void TOdbField::SetIntegerValue(qint32 value)
{
    CheckType(oftInteger, oftAutoInc);
    // The byte order is fixed, so the stored bytes do not depend on the machine: 258 becomes 02 01
    // 00 00.
    qToLittleEndian<qint32>(value, m_value.data());
}

// Types must match, except that oftInteger and oftAutoInc compare with each other. Strings compare
// with regard to case, unlike field names.
bool TOdbField::SameValue(const TOdbField &other) const
{
    const auto integral = [](TOdbFieldType t) { return t == oftInteger || t == oftAutoInc; };
    if (m_fieldType != other.m_fieldType && !(integral(m_fieldType) && integral(other.m_fieldType)))
        RaiseOdbError<EOdbFieldsNotComparable>();
    switch (m_fieldType) {
    case oftString:
        return GetStringValue() == other.GetStringValue();
    case oftFloat: {
        // Compared in the stored extended form, so no digits are lost by rounding to double first.
        TExtended a, b;
        std::memcpy(a.Bytes.data(), m_value.constData(), a.Bytes.size());
        std::memcpy(b.Bytes.data(), other.m_value.constData(), b.Bytes.size());
        return CompareExtended(a, b) == CompareResult::Equal;
    }
    case oftInteger:
    case oftAutoInc:
        return GetIntegerValue() == other.GetIntegerValue();
    }
    RaiseOdbError<EOdbFieldTypeNotSupported>();
}

// --- TOdbIndex ------------------------------------------------------------

TOdbIndex::TOdbIndex()
{
    RegisterObjectDatabaseClasses();
}

TOdbIndex::TOdbIndex(const QString &name, TOdbIndexOptions options, const QStringList &fieldNames)
    : m_name(name)
    , m_options(options)
    , m_fields(std::make_unique<TUnorderedList>(TStringCombo::StaticClass(), CompareStringComboNoCase))
{
    RegisterObjectDatabaseClasses();
    for (const QString &fieldName : fieldNames)
        m_fields->Append(new TStringCombo(fieldName));
}

QStringList TOdbIndex::FieldNames() const
{
    QStringList names;
    for (TStringCombo *combo : OdbItems<TStringCombo>(*m_fields))
        names.append(combo->Text());
    return names;
}

// Returns the first match, ignoring case, and raises instead of returning null. The reference
// points at the container's own item, so it must not outlive that item.
TOdbField &OdbFieldByName(TContainer &fields, const QString &name)
{
    for (TOdbField *field : OdbItems<TOdbField>(fields)) {
        if (field->Name().compare(name, Qt::CaseInsensitive) == 0)
            return *field;
    }
    RaiseOdbError<EOdbFieldDoesNotExist>(name);
}
