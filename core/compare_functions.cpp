/*
 * Gives the containers their orderings: strings by the user's locale, integers and raw-byte
 * buckets by value. A bucket's bytes are decoded by firstBytes, real48Of or extendedOf and then
 * compared; the Value() methods at the end use the same decoders. The compare functions cast their
 * arguments without a check, so both objects must be of the kind the function is for.
 */
#include "core/containers.h"

#include "core/object_record.h"

#include <QCollator>
#include <QtEndian>

#include <cstring>

// --- comparison helpers ---------------------------------------------------

namespace {

uint8_t fromOrder(int r)
{
    return r < 0 ? CompareResult::Less : (r > 0 ? CompareResult::Greater : CompareResult::Equal);
}

template<class T> uint8_t compareValues(const T &a, const T &b)
{
    if (a < b)
        return CompareResult::Less;
    if (b < a)
        return CompareResult::Greater;
    return CompareResult::Equal;
}

// The user's locale; a bare "C" locale (no language chosen) would mean plain
// code order, so it collates as English instead, like the dictionary order the
// stored lists were always kept in.
QLocale collationLocale()
{
    const QLocale system;
    return system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system;
}

// Each collator is built on its first use and then shared, so a later change of the system locale
// does not alter the order while the program runs. Lists sorted earlier therefore stay searchable.
QCollator &collator(Qt::CaseSensitivity cs)
{
    static QCollator sensitive = [] {
        QCollator c(collationLocale());
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    static QCollator insensitive = [] {
        QCollator c(collationLocale());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return cs == Qt::CaseSensitive ? sensitive : insensitive;
}

} // namespace

// Equal is returned only for identical texts: where the collator sees no difference, code order
// decides. This keeps different texts apart as keys.
uint8_t CompareStrings(const QString &a, const QString &b)
{
    if (a == b)
        return CompareResult::Equal;
    int r = collator(Qt::CaseSensitive).compare(a, b);
    if (r == 0)
        r = QString::compare(a, b, Qt::CaseSensitive); // collation-equal but different texts
    return fromOrder(r);
}

// Has no second comparison, unlike CompareStrings: texts that differ only in case are meant to be
// Equal here.
uint8_t CompareStringsNoCase(const QString &a, const QString &b)
{
    if (a == b)
        return CompareResult::Equal;
    return fromOrder(collator(Qt::CaseInsensitive).compare(a, b));
}

// Compares instead of subtracting, since a difference could overflow: -2147483648 against 1
// correctly gives Less.
uint8_t CompareIntegers(qint32 a, qint32 b)
{
    return compareValues(a, b);
}

// --- compare functions ----------------------------------------------------

uint8_t CompareEqual(const TObject *, const TObject *)
{
    // The objects are not looked at, so the result is the same for any pair, null pointers
    // included. The next two functions work in the same way.
    return CompareResult::Equal;
}

uint8_t CompareLess(const TObject *, const TObject *)
{
    return CompareResult::Less;
}

uint8_t CompareGreater(const TObject *, const TObject *)
{
    return CompareResult::Greater;
}

uint8_t CompareStringCombo(const TObject *a, const TObject *b)
{
    return CompareStrings(
        static_cast<const TStringCombo *>(a)->Text(), static_cast<const TStringCombo *>(b)->Text());
}

uint8_t CompareStringComboNoCase(const TObject *a, const TObject *b)
{
    return CompareStringsNoCase(
        static_cast<const TStringCombo *>(a)->Text(), static_cast<const TStringCombo *>(b)->Text());
}

namespace {

// The first sizeof(T) bytes of a bucket as a little-endian T, missing bytes 0.
template<class T> T firstBytes(const TObject *bucket)
{
    const QByteArray &data = static_cast<const TBucket *>(bucket)->Data();
    uchar raw[sizeof(T)] = {};
    // Copies no more than the bucket holds and no more than T takes, so extra bytes are ignored.
    // There is no sign extension: a single byte FF read as qint32 gives 255, not -1.
    std::memcpy(raw, data.constData(), std::min(sizeof(T), size_t(data.size())));
    return qFromLittleEndian<T>(raw);
}

template<class T> uint8_t compareFirst(const TObject *a, const TObject *b)
{
    return compareValues(firstBytes<T>(a), firstBytes<T>(b));
}

uint8_t compareBools(bool a, bool b)
{
    return compareValues(int(a), int(b));
}

// Copies the stored bytes unconverted; a short bucket leaves the remaining bytes 0.
TReal48 real48Of(const TObject *bucket)
{
    const QByteArray &data = static_cast<const TBucket *>(bucket)->Data();
    TReal48 r {};
    std::memcpy(r.data(), data.constData(), std::min(r.size(), size_t(data.size())));
    return r;
}

TExtended extendedOf(const TObject *bucket)
{
    const QByteArray &data = static_cast<const TBucket *>(bucket)->Data();
    TExtended r;
    std::memcpy(r.Bytes.data(), data.constData(), std::min(r.Bytes.size(), size_t(data.size())));
    return r;
}

} // namespace

// Each bucket function has its own name; the "int" pairs differ in the body so
// that no two functions can be folded into one address.
uint8_t CompareShortIntBucket(const TObject *a, const TObject *b)
{
    return compareFirst<qint8>(a, b);
}

uint8_t CompareIntegerBucket(const TObject *a, const TObject *b)
{
    return compareFirst<qint32>(a, b);
}

uint8_t CompareLongIntBucket(const TObject *a, const TObject *b)
{
    return CompareIntegers(firstBytes<qint32>(a), firstBytes<qint32>(b));
}

uint8_t CompareByteBucket(const TObject *a, const TObject *b)
{
    return compareFirst<quint8>(a, b);
}

uint8_t CompareWordBucket(const TObject *a, const TObject *b)
{
    return compareFirst<quint16>(a, b);
}

uint8_t CompareCharBucket(const TObject *a, const TObject *b)
{
    // Read as unsigned, so characters from 80 up rank above the ASCII ones: 80 is Greater than 7F,
    // whatever the sign of char on the platform.
    return compareValues(int(firstBytes<quint8>(a)), int(firstBytes<quint8>(b)));
}

uint8_t CompareBooleanBucket(const TObject *a, const TObject *b)
{
    // Orders by the stored byte, not by truth: 1 and 2 compare as Less, though
    // TBooleanBucket::Value() is true for both.
    return compareValues(unsigned(firstBytes<quint8>(a)), unsigned(firstBytes<quint8>(b)));
}

uint8_t CompareWordBoolBucket(const TObject *a, const TObject *b)
{
    // Reduced to true or false first, so 1 and FFFF, both true, are Equal, and false comes before
    // true. The LongBool version does the same over four bytes.
    return compareBools(firstBytes<quint16>(a) != 0, firstBytes<quint16>(b) != 0);
}

uint8_t CompareLongBoolBucket(const TObject *a, const TObject *b)
{
    return compareBools(firstBytes<quint32>(a) != 0, firstBytes<quint32>(b) != 0);
}

uint8_t CompareRealBucket(const TObject *a, const TObject *b)
{
    // The 48-bit format has no C++ type, so both sides are converted to double and compared there.
    return compareValues(Real48ToDouble(real48Of(a)), Real48ToDouble(real48Of(b)));
}

uint8_t CompareSingleBucket(const TObject *a, const TObject *b)
{
    // The bits are put together as an integer in little-endian order and only then viewed as a
    // float, so the result does not depend on the machine's byte order.
    return compareValues(
        std::bit_cast<float>(firstBytes<quint32>(a)), std::bit_cast<float>(firstBytes<quint32>(b)));
}

uint8_t CompareDoubleBucket(const TObject *a, const TObject *b)
{
    return compareValues(
        std::bit_cast<double>(firstBytes<quint64>(a)), std::bit_cast<double>(firstBytes<quint64>(b)));
}

uint8_t CompareExtendedBucket(const TObject *a, const TObject *b)
{
    // Compared in the stored format, not through the doubles that Value() returns: an extended has
    // 64 bits of mantissa and a double 53, so two different values can round to one double.
    return CompareExtended(extendedOf(a), extendedOf(b));
}

uint8_t CompareCompBucket(const TObject *a, const TObject *b)
{
    // The format is a 64-bit integer, so it is compared as one; a double could not tell apart
    // neighbouring values above 2 to the power of 53.
    return compareFirst<qint64>(a, b);
}

uint8_t CompareDateTimeBucket(const TObject *a, const TObject *b)
{
    const double x = std::bit_cast<double>(firstBytes<quint64>(a));
    const double y = std::bit_cast<double>(firstBytes<quint64>(b));
    // The order is that of CompareDoubleBucket, written out here to give this function a body of
    // its own.
    return x < y ? CompareResult::Less : (x > y ? CompareResult::Greater : CompareResult::Equal);
}

// Like the Value() methods below, reads through the decoder its compare function uses, so a short
// or empty bucket gives a value filled up with zero bytes instead of an error.
int8_t TShortIntBucket::Value() const
{
    return firstBytes<qint8>(this);
}

int32_t TIntegerBucket::Value() const
{
    return firstBytes<qint32>(this);
}

int32_t TLongIntBucket::Value() const
{
    return firstBytes<qint32>(this);
}

uint8_t TByteBucket::Value() const
{
    return firstBytes<quint8>(this);
}

uint16_t TWordBucket::Value() const
{
    return firstBytes<quint16>(this);
}

char TCharBucket::Value() const
{
    return char(firstBytes<quint8>(this));
}

bool TBooleanBucket::Value() const
{
    // Any byte other than 0 counts as true, not just 1.
    return firstBytes<quint8>(this) != 0;
}

bool TWordBoolBucket::Value() const
{
    return firstBytes<quint16>(this) != 0;
}

bool TLongBoolBucket::Value() const
{
    return firstBytes<quint32>(this) != 0;
}

double TRealBucket::Value() const
{
    return Real48ToDouble(real48Of(this));
}

float TSingleBucket::Value() const
{
    return std::bit_cast<float>(firstBytes<quint32>(this));
}

double TDoubleBucket::Value() const
{
    return std::bit_cast<double>(firstBytes<quint64>(this));
}

double TExtendedBucket::Value() const
{
    // Goes down to double precision, so the result may be rounded; use CompareExtendedBucket where
    // the full value matters.
    return ExtendedToDouble(extendedOf(this));
}

int64_t TCompBucket::Value() const
{
    return firstBytes<qint64>(this);
}

double TDateTimeBucket::Value() const
{
    // The stored double is returned as it is, with no conversion to a date type.
    return std::bit_cast<double>(firstBytes<quint64>(this));
}
