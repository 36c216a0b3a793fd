#include "core/containers.h"

#include "core/object_record.h"

#include <QCollator>
#include <QtEndian>

#include <cstring>

EInvalidObjectType::EInvalidObjectType()
    : Exception(QStringLiteral("Invalid object type in TContainer"))
{ }

EContainerIsEmpty::EContainerIsEmpty()
    : Exception(QStringLiteral("TContainer is empty"))
{ }

EContainerIsFull::EContainerIsFull()
    : Exception(QStringLiteral("TContainer is full"))
{ }

EInvalidIndex::EInvalidIndex()
    : Exception(QStringLiteral("Invalid index in TContainer"))
{ }

ENewArraySizeTooSmall::ENewArraySizeTooSmall()
    : Exception(QStringLiteral("TArray new size is too small"))
{ }

EArrayNotSorted::EArrayNotSorted()
    : Exception(QStringLiteral("TArray is not sorted"))
{ }

EInvalidOccurrenceSought::EInvalidOccurrenceSought()
    : Exception(QStringLiteral("Invalid occurrence sought in TContainer"))
{ }

EInvalidArrayCapacity::EInvalidArrayCapacity()
    : Exception(QStringLiteral("Invalid array capacity in TArray"))
{ }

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

uint8_t CompareStrings(const QString &a, const QString &b)
{
    if (a == b)
        return CompareResult::Equal;
    int r = collator(Qt::CaseSensitive).compare(a, b);
    if (r == 0)
        r = QString::compare(a, b, Qt::CaseSensitive); // collation-equal but different texts
    return fromOrder(r);
}

uint8_t CompareStringsNoCase(const QString &a, const QString &b)
{
    if (a == b)
        return CompareResult::Equal;
    return fromOrder(collator(Qt::CaseInsensitive).compare(a, b));
}

uint8_t CompareIntegers(qint32 a, qint32 b)
{
    return compareValues(a, b);
}

// --- compare functions ----------------------------------------------------

uint8_t CompareEqual(const TObject *, const TObject *)
{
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
    return compareValues(int(firstBytes<quint8>(a)), int(firstBytes<quint8>(b)));
}

uint8_t CompareBooleanBucket(const TObject *a, const TObject *b)
{
    return compareValues(unsigned(firstBytes<quint8>(a)), unsigned(firstBytes<quint8>(b)));
}

uint8_t CompareWordBoolBucket(const TObject *a, const TObject *b)
{
    return compareBools(firstBytes<quint16>(a) != 0, firstBytes<quint16>(b) != 0);
}

uint8_t CompareLongBoolBucket(const TObject *a, const TObject *b)
{
    return compareBools(firstBytes<quint32>(a) != 0, firstBytes<quint32>(b) != 0);
}

uint8_t CompareRealBucket(const TObject *a, const TObject *b)
{
    return compareValues(Real48ToDouble(real48Of(a)), Real48ToDouble(real48Of(b)));
}

uint8_t CompareSingleBucket(const TObject *a, const TObject *b)
{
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
    return CompareExtended(extendedOf(a), extendedOf(b));
}

uint8_t CompareCompBucket(const TObject *a, const TObject *b)
{
    return compareFirst<qint64>(a, b);
}

uint8_t CompareDateTimeBucket(const TObject *a, const TObject *b)
{
    const double x = std::bit_cast<double>(firstBytes<quint64>(a));
    const double y = std::bit_cast<double>(firstBytes<quint64>(b));
    return x < y ? CompareResult::Less : (x > y ? CompareResult::Greater : CompareResult::Equal);
}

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
    return ExtendedToDouble(extendedOf(this));
}

int64_t TCompBucket::Value() const
{
    return firstBytes<qint64>(this);
}

double TDateTimeBucket::Value() const
{
    return std::bit_cast<double>(firstBytes<quint64>(this));
}

// --- TContainer -----------------------------------------------------------

TContainer::TContainer(const TClassRef &itemClass, TCompareFunc compare)
    : m_itemClass(&itemClass)
    , m_compare(compare)
{ }

void TContainer::CheckItem(const TObject *item) const
{
    if (!item || !m_itemClass || !item->InheritsFrom(*m_itemClass))
        throw EInvalidObjectType();
}

// --- TNodeContainer -------------------------------------------------------

TObject *TNodeContainer::Current() const
{
    if (!m_current)
        throw EContainerIsEmpty();
    return m_current->Item;
}

void TNodeContainer::SetCurrent(TObject *item)
{
    if (!m_current)
        throw EContainerIsEmpty();
    TObject *old = m_current->Item;
    m_current->Item = item;
    if (old != item)
        FreeItem(old);
}

void TNodeContainer::DeleteCurrent()
{
    FreeItem(ExtractCurrent());
}

// --- TOrderedList ---------------------------------------------------------

TOrderedList::TOrderedList(const TClassRef &itemClass, TCompareFunc compare)
    : TNodeContainer(itemClass, compare)
{ }

TOrderedList::~TOrderedList()
{
    TOrderedList::Clear();
}

void TOrderedList::ForEach(TForEachProc proc, void *data)
{
    for (TListNode *node = m_first; node;) {
        TListNode *next = node->Next;
        m_current = node;
        proc(node->Item, data);
        node = next;
    }
}

void TOrderedList::ForEachMethod(void *argument, const TForEachMethod &method)
{
    for (TListNode *node = m_first; node;) {
        TListNode *next = node->Next;
        m_current = node;
        method(node->Item, argument);
        node = next;
    }
}

void TOrderedList::Clear()
{
    TListNode *node = m_first;
    m_first = m_last = nullptr;
    m_current = nullptr;
    m_count = 0;
    while (node) {
        TListNode *next = node->Next;
        FreeItem(node->Item);
        delete node;
        node = next;
    }
}

TObject *TOrderedList::GotoIndex(int n)
{
    if (n < 1 || n > m_count)
        throw EInvalidIndex();
    TListNode *node;
    if (n < m_count / 2) {
        node = m_first;
        for (int i = 1; i < n; ++i)
            node = node->Next;
    } else {
        node = m_last;
        for (int i = m_count; i > n; --i)
            node = node->Prior;
    }
    m_current = node;
    return node->Item;
}

bool TOrderedList::OrderedSearch(const TObject *item, int n)
{
    if (n < 1)
        throw EInvalidOccurrenceSought();
    TListNode *node = m_first;
    uint8_t r = CompareResult::Less;
    while (node && n > 0) {
        r = m_compare(item, node->Item);
        if (r == CompareResult::Equal || r == CompareResult::Less)
            --n;
        if (n > 0)
            node = node->Next;
    }
    m_current = node;
    return r == CompareResult::Equal && n == 0;
}

void TOrderedList::LinkBefore(TListNode *node, TListNode *before)
{
    node->Next = before;
    node->Prior = before->Prior;
    if (before->Prior)
        before->Prior->Next = node;
    else
        m_first = node;
    before->Prior = node;
}

void TOrderedList::LinkAfter(TListNode *node, TListNode *after)
{
    if (!after) {
        // The only node of an empty list.
        m_first = m_last = node;
        return;
    }
    node->Prior = after;
    node->Next = after->Next;
    if (after->Next)
        after->Next->Prior = node;
    else
        m_last = node;
    after->Next = node;
}

void TOrderedList::Add(TObject *item)
{
    CheckItem(item);
    OrderedSearch(item, 1);
    TListNode *at = CurrentNode();
    auto *node = new TListNode;
    node->Item = item;
    if (!at)
        LinkAfter(node, m_last);
    else
        LinkBefore(node, at);
    m_current = node;
    ++m_count;
}

bool TOrderedList::Remove(const TObject *item, int n)
{
    if (!Find(item, n))
        return false;
    DeleteCurrent();
    return true;
}

TObject *TOrderedList::ExtractCurrent()
{
    TListNode *node = CurrentNode();
    if (!node)
        throw EContainerIsEmpty();
    if (node == m_first && node == m_last) {
        m_first = m_last = nullptr;
        m_current = nullptr;
    } else if (node == m_last) {
        m_last = node->Prior;
        m_last->Next = nullptr;
        m_current = m_last;
    } else if (node == m_first) {
        m_first = node->Next;
        m_first->Prior = nullptr;
        m_current = m_first;
    } else {
        node->Prior->Next = node->Next;
        node->Next->Prior = node->Prior;
        m_current = node->Next;
    }
    --m_count;
    TObject *item = node->Item;
    delete node;
    return item;
}

bool TOrderedList::Find(const TObject *item, int n)
{
    CheckItem(item);
    TNode *saved = m_current;
    if (OrderedSearch(item, n))
        return true;
    m_current = saved;
    return false;
}

bool TOrderedList::First()
{
    m_current = m_first;
    return m_first != nullptr;
}

bool TOrderedList::Last()
{
    m_current = m_last;
    return m_last != nullptr;
}

bool TOrderedList::Next()
{
    TListNode *node = CurrentNode();
    if (!node || !node->Next)
        return false;
    m_current = node->Next;
    return true;
}

bool TOrderedList::Prior()
{
    TListNode *node = CurrentNode();
    if (!node || !node->Prior)
        return false;
    m_current = node->Prior;
    return true;
}

// --- TUnorderedList -------------------------------------------------------

TUnorderedList::TUnorderedList(const TClassRef &itemClass, TCompareFunc compare)
    : TOrderedList(itemClass, compare)
{ }

void TUnorderedList::Add(TObject *item)
{
    CheckItem(item);
    auto *node = new TListNode;
    node->Item = item;
    LinkAfter(node, m_first ? CurrentNode() : nullptr);
    m_current = node;
    ++m_count;
}

bool TUnorderedList::Find(const TObject *item, int n)
{
    CheckItem(item);
    if (n < 1)
        throw EInvalidOccurrenceSought();
    for (TListNode *node = m_first; node; node = node->Next) {
        if (m_compare(item, node->Item) == CompareResult::Equal && --n == 0) {
            m_current = node;
            return true;
        }
    }
    return false;
}

void TUnorderedList::Append(TObject *item)
{
    CheckItem(item);
    auto *node = new TListNode;
    node->Item = item;
    LinkAfter(node, m_last);
    m_current = node;
    ++m_count;
}

// --- TCircularList --------------------------------------------------------

TCircularList::TCircularList(const TClassRef &itemClass, TCompareFunc compare)
    : TUnorderedList(itemClass, compare)
{ }

bool TCircularList::Next()
{
    TListNode *node = CurrentNode();
    if (!node)
        return false;
    m_current = node->Next ? node->Next : m_first;
    return true;
}

bool TCircularList::Prior()
{
    TListNode *node = CurrentNode();
    if (!node)
        return false;
    m_current = node->Prior ? node->Prior : m_last;
    return true;
}

// --- TStack ---------------------------------------------------------------

TStack::TStack(const TClassRef &itemClass, TCompareFunc compare)
    : TContainer(itemClass, compare)
    , m_list(std::make_unique<TUnorderedList>(itemClass, compare))
{ }

TStack::~TStack() = default;

int TStack::Count() const
{
    return m_list ? m_list->Count() : 0;
}

bool TStack::IsEmpty() const
{
    return !m_list || m_list->IsEmpty();
}

void TStack::SetOwnsItems(bool owns)
{
    m_ownsItems = owns;
    if (m_list)
        m_list->SetOwnsItems(owns);
}

void TStack::ForEach(TForEachProc proc, void *data)
{
    if (m_list)
        m_list->ForEach(proc, data);
}

void TStack::ForEachMethod(void *argument, const TForEachMethod &method)
{
    if (m_list)
        m_list->ForEachMethod(argument, method);
}

void TStack::Clear()
{
    if (m_list)
        m_list->Clear();
}

// --- TArray ---------------------------------------------------------------

namespace {
// Storage reserved up front at most: a large declared capacity costs memory
// only as items arrive.
constexpr int ReserveLimit = 4096;
} // namespace

TArray::TArray(const TClassRef &itemClass, TCompareFunc compare, int capacity, int delta)
    : TContainer(itemClass, compare)
    , m_delta(delta)
    , m_sorted(true)
{
    if (capacity <= 0)
        throw EInvalidArrayCapacity();
    SetCapacity(capacity);
}

TArray::~TArray()
{
    TArray::Clear();
}

void TArray::ForEach(TForEachProc proc, void *data)
{
    for (int i = 1; i <= m_count; ++i)
        proc(At(i), data);
}

void TArray::ForEachMethod(void *argument, const TForEachMethod &method)
{
    for (int i = 1; i <= m_count; ++i)
        method(At(i), argument);
}

void TArray::Clear()
{
    std::vector<TObject *> items;
    items.swap(m_items);
    m_count = 0;
    m_sorted = true;
    for (TObject *item : items)
        FreeItem(item);
    m_items.reserve(size_t(std::min(m_capacity, ReserveLimit)));
}

void TArray::CheckIndex(int i) const
{
    if (i < 1 || i > m_count)
        throw EInvalidIndex();
}

TObject *TArray::GetItem(int i) const
{
    CheckIndex(i);
    return At(i);
}

void TArray::UpdateSorted(int i)
{
    if (m_count < 2 || !m_sorted)
        return;
    const auto greater = [this](int a, int b) { return m_compare(At(a), At(b)) == CompareResult::Greater; };
    if (i == m_count)
        m_sorted = !greater(i - 1, i);
    else if (i == 1)
        m_sorted = !greater(1, 2);
    else
        m_sorted = !greater(i - 1, i) && !greater(i, i + 1);
}

void TArray::SetItem(int i, TObject *item)
{
    CheckItem(item);
    CheckIndex(i);
    TObject *old = At(i);
    m_items[size_t(i - 1)] = item;
    if (old != item)
        FreeItem(old);
    UpdateSorted(i);
}

void TArray::Add(TObject *item)
{
    CheckItem(item);
    if (m_count >= MaxCount)
        throw EContainerIsFull();
    if (m_count >= m_capacity) {
        if (m_delta == 0)
            throw EContainerIsFull();
        SetCapacity(int(std::min<qint64>(qint64(m_capacity) + m_delta, MaxCount)));
    }
    m_items.push_back(item);
    ++m_count;
    UpdateSorted(m_count);
}

void TArray::Delete(int i)
{
    CheckIndex(i);
    TObject *item = At(i);
    const bool moved = i != m_count;
    if (moved)
        m_items[size_t(i - 1)] = m_items.back();
    m_items.pop_back();
    --m_count;
    FreeItem(item);
    if (m_count < 2)
        m_sorted = true;
    else if (moved)
        UpdateSorted(i);
}

void TArray::SetCapacity(int n)
{
    if (n <= 0)
        throw EInvalidArrayCapacity();
    if (n == m_capacity)
        return;
    if (n < m_count)
        throw ENewArraySizeTooSmall();
    m_capacity = n;
    m_items.reserve(size_t(std::min(n, std::max(m_count, ReserveLimit))));
}

int TArray::Search(const TObject *key) const
{
    CheckItem(key);
    if (!m_sorted && m_count > 0)
        throw EArrayNotSorted();
    int low = 1;
    int high = m_count;
    while (high >= low) {
        const int mid = (low + high) / 2;
        const uint8_t r = m_compare(key, At(mid));
        if (r == CompareResult::Less)
            high = mid - 1;
        else if (r == CompareResult::Greater)
            low = mid + 1;
        else
            return mid;
    }
    return 0;
}

int TArray::IndexOf(const TObject *key) const
{
    CheckItem(key);
    for (int i = 1; i <= m_count; ++i) {
        if (m_compare(At(i), key) == CompareResult::Equal)
            return i;
    }
    return 0;
}

void TArray::Exchange(int i, int j)
{
    std::swap(m_items[size_t(i - 1)], m_items[size_t(j - 1)]);
}

void TArray::Sort()
{
    int gap = m_count;
    while (gap > 1) {
        gap /= 2;
        bool exchanged;
        do {
            exchanged = false;
            for (int i = 1; i <= m_count - gap; ++i) {
                if (m_compare(At(i), At(i + gap)) == CompareResult::Greater) {
                    Exchange(i, i + gap);
                    exchanged = true;
                }
            }
        } while (exchanged);
    }
    m_sorted = true;
}

// --- TStringCombo and TBucket ---------------------------------------------

TStringCombo::TStringCombo(const QString &text, std::unique_ptr<TObject> object)
    : m_text(text)
    , m_object(std::move(object))
{ }

TBucket::TBucket(uint16_t size, const void *data)
    : m_data(static_cast<const char *>(data), size)
{ }

void TBucket::GetData(void *buffer) const
{
    std::memcpy(buffer, m_data.constData(), size_t(m_data.size()));
}

// --- stored bodies --------------------------------------------------------

struct ContainerStreaming
{
    static void WriteHeader(const TContainer &c, TObjectWriter &w)
    {
        w.WriteString(c.m_itemClass ? c.m_itemClass->Name() : QString());
        w.WriteString(CompareFuncName(c.m_compare));
    }

    static void ReadHeader(TContainer &c, TObjectReader &r)
    {
        c.m_itemClass = &StreamableClassByName(r.ReadString());
        c.m_compare = CompareFuncByName(r.ReadString());
        c.m_ownsItems = true;
        c.m_count = 0;
    }

    static qint32 ReadCount(TObjectReader &r)
    {
        const qint32 count = r.ReadInteger();
        if (count < 0)
            TObjectReader::InvalidValue();
        return count;
    }

    static void WriteList(const TObject *object, TObjectWriter &w)
    {
        const auto *list = static_cast<const TOrderedList *>(object);
        WriteHeader(*list, w);
        w.WriteInteger(list->Count());
        // Walks the nodes itself, so writing leaves the cursor alone.
        const TListNode *node = list->m_first;
        for (; node; node = node->Next)
            w.WriteObject(node->Item);
    }

    static void ReadList(TObject *object, TObjectReader &r)
    {
        auto *list = static_cast<TOrderedList *>(object);
        ReadHeader(*list, r);
        const qint32 count = ReadCount(r);
        for (qint32 i = 0; i < count; ++i) {
            std::unique_ptr<TObject> item = r.ReadObject();
            list->Add(item.get()); // the class's own Add: an ordered list sorts again
            item.release();
        }
    }

    static void WriteArray(const TObject *object, TObjectWriter &w)
    {
        const auto *array = static_cast<const TArray *>(object);
        WriteHeader(*array, w);
        w.WriteInteger(array->m_count);
        w.WriteInteger(array->m_capacity);
        w.WriteInteger(array->m_delta);
        w.WriteBoolean(array->m_sorted);
        for (TObject *item : array->m_items)
            w.WriteObject(item);
    }

    static void ReadArray(TObject *object, TObjectReader &r)
    {
        auto *array = static_cast<TArray *>(object);
        ReadHeader(*array, r);
        const qint32 count = ReadCount(r);
        const qint32 capacity = r.ReadInteger();
        array->m_delta = r.ReadInteger();
        array->m_sorted = r.ReadBoolean();
        if (capacity > TArray::MaxCount)
            TObjectReader::InvalidValue();
        array->SetCapacity(capacity);
        for (qint32 i = 0; i < count; ++i) {
            std::unique_ptr<TObject> item = r.ReadObject();
            array->Add(item.get());
            item.release();
        }
    }

    static void WriteStack(const TObject *object, TObjectWriter &w)
    {
        const auto *stack = static_cast<const TStack *>(object);
        WriteHeader(*stack, w);
        w.WriteObject(stack->m_list.get());
    }

    static void ReadStack(TObject *object, TObjectReader &r)
    {
        auto *stack = static_cast<TStack *>(object);
        ReadHeader(*stack, r);
        stack->m_list = r.ReadObjectOf<TUnorderedList>();
        if (!stack->m_list)
            TObjectReader::InvalidValue();
    }

    static void WriteCombo(const TObject *object, TObjectWriter &w)
    {
        const auto *combo = static_cast<const TStringCombo *>(object);
        w.WriteString(combo->m_text);
        w.WriteBoolean(combo->m_object != nullptr);
        if (combo->m_object)
            w.WriteObject(combo->m_object.get());
    }

    static void ReadCombo(TObject *object, TObjectReader &r)
    {
        auto *combo = static_cast<TStringCombo *>(object);
        combo->m_text = r.ReadString();
        if (r.ReadBoolean())
            combo->m_object = r.ReadObject();
    }

    static void WriteBucket(const TObject *object, TObjectWriter &w)
    {
        const auto *bucket = static_cast<const TBucket *>(object);
        w.WriteInteger(bucket->m_data.size());
        w.Write(bucket->m_data);
    }

    static void ReadBucket(TObject *object, TObjectReader &r)
    {
        auto *bucket = static_cast<TBucket *>(object);
        const qint32 size = r.ReadInteger();
        if (size < 0 || size > 0xFFFF)
            TObjectReader::InvalidValue();
        bucket->m_data = r.ReadBytes(size);
    }
};

void RegisterContainerClasses()
{
    RegisterCompareFunc(QStringLiteral("CompareEqual"), CompareEqual);
    RegisterCompareFunc(QStringLiteral("CompareLess"), CompareLess);
    RegisterCompareFunc(QStringLiteral("CompareGreater"), CompareGreater);
    RegisterCompareFunc(QStringLiteral("CompareStringCombo"), CompareStringCombo);
    RegisterCompareFunc(QStringLiteral("CompareStringComboNoCase"), CompareStringComboNoCase);
    RegisterCompareFunc(QStringLiteral("CompareShortIntBucket"), CompareShortIntBucket);
    RegisterCompareFunc(QStringLiteral("CompareIntegerBucket"), CompareIntegerBucket);
    RegisterCompareFunc(QStringLiteral("CompareLongIntBucket"), CompareLongIntBucket);
    RegisterCompareFunc(QStringLiteral("CompareByteBucket"), CompareByteBucket);
    RegisterCompareFunc(QStringLiteral("CompareWordBucket"), CompareWordBucket);
    RegisterCompareFunc(QStringLiteral("CompareCharBucket"), CompareCharBucket);
    RegisterCompareFunc(QStringLiteral("CompareBooleanBucket"), CompareBooleanBucket);
    RegisterCompareFunc(QStringLiteral("CompareWordBoolBucket"), CompareWordBoolBucket);
    RegisterCompareFunc(QStringLiteral("CompareLongBoolBucket"), CompareLongBoolBucket);
    RegisterCompareFunc(QStringLiteral("CompareRealBucket"), CompareRealBucket);
    RegisterCompareFunc(QStringLiteral("CompareSingleBucket"), CompareSingleBucket);
    RegisterCompareFunc(QStringLiteral("CompareDoubleBucket"), CompareDoubleBucket);
    RegisterCompareFunc(QStringLiteral("CompareExtendedBucket"), CompareExtendedBucket);
    RegisterCompareFunc(QStringLiteral("CompareCompBucket"), CompareCompBucket);
    RegisterCompareFunc(QStringLiteral("CompareDateTimeBucket"), CompareDateTimeBucket);

    using S = ContainerStreaming;
    RegisterStreamable(TOrderedList::StaticClass(), {S::ReadList}, {S::WriteList});
    RegisterStreamable(TUnorderedList::StaticClass(), {S::ReadList}, {S::WriteList});
    RegisterStreamable(TCircularList::StaticClass(), {S::ReadList}, {S::WriteList});
    RegisterStreamable(TArray::StaticClass(), {S::ReadArray}, {S::WriteArray});
    RegisterStreamable(TStack::StaticClass(), {S::ReadStack}, {S::WriteStack});
    RegisterStreamable(TStringCombo::StaticClass(), {S::ReadCombo}, {S::WriteCombo});
    RegisterStreamable(TBucket::StaticClass(), {S::ReadBucket}, {S::WriteBucket});
    for (const TClassRef *cls :
        {&TShortIntBucket::StaticClass(), &TIntegerBucket::StaticClass(), &TLongIntBucket::StaticClass(),
            &TByteBucket::StaticClass(), &TWordBucket::StaticClass(), &TCharBucket::StaticClass(),
            &TBooleanBucket::StaticClass(), &TWordBoolBucket::StaticClass(), &TLongBoolBucket::StaticClass(),
            &TRealBucket::StaticClass(), &TSingleBucket::StaticClass(), &TDoubleBucket::StaticClass(),
            &TExtendedBucket::StaticClass(), &TCompBucket::StaticClass(), &TDateTimeBucket::StaticClass()})
        RegisterStreamable(*cls, {S::ReadBucket}, {S::WriteBucket});
}
