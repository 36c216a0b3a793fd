#pragma once

#include "core/object.h"
#include "core/value_formats.h"
#include "platform/base/exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Containers of object references, all of one declared item class, ordered
// and matched by a compare function. Every container is streamable (its body
// is written inside an object record, its items as nested records).
//
// Ownership: a container holds raw pointers. While it owns its items (the
// default) it frees each item it drops: on remove, delete, replace, clear and
// when it is destroyed; ExtractCurrent hands the item back without freeing it.
// An item that an operation rejects with an exception stays the caller's.
//
// Everything here runs on one thread and takes no locks.

class EInvalidObjectType : public Exception
{
public:
    EInvalidObjectType();
};

class EContainerIsEmpty : public Exception
{
public:
    EContainerIsEmpty();
};

class EContainerIsFull : public Exception
{
public:
    EContainerIsFull();
};

class EInvalidIndex : public Exception
{
public:
    EInvalidIndex();
};

class ENewArraySizeTooSmall : public Exception
{
public:
    ENewArraySizeTooSmall();
};

class EArrayNotSorted : public Exception
{
public:
    EArrayNotSorted();
};

class EInvalidOccurrenceSought : public Exception
{
public:
    EInvalidOccurrenceSought();
};

class EInvalidArrayCapacity : public Exception
{
public:
    EInvalidArrayCapacity();
};

// Comparison helpers, each returning 1 (a < b), 0 (equal) or 2 (a > b).
// The string helpers follow the collation of the user's locale; only identical
// texts compare equal in CompareStrings, and CompareStringsNoCase ignores case.
uint8_t CompareStrings(const QString &a, const QString &b);
uint8_t CompareStringsNoCase(const QString &a, const QString &b);
uint8_t CompareIntegers(qint32 a, qint32 b);

// The compare functions registered under their own names.
uint8_t CompareEqual(const TObject *a, const TObject *b);
uint8_t CompareLess(const TObject *a, const TObject *b);
uint8_t CompareGreater(const TObject *a, const TObject *b);
uint8_t CompareStringCombo(const TObject *a, const TObject *b);
uint8_t CompareStringComboNoCase(const TObject *a, const TObject *b);
uint8_t CompareShortIntBucket(const TObject *a, const TObject *b);
uint8_t CompareIntegerBucket(const TObject *a, const TObject *b);
uint8_t CompareLongIntBucket(const TObject *a, const TObject *b);
uint8_t CompareByteBucket(const TObject *a, const TObject *b);
uint8_t CompareWordBucket(const TObject *a, const TObject *b);
uint8_t CompareCharBucket(const TObject *a, const TObject *b);
uint8_t CompareBooleanBucket(const TObject *a, const TObject *b);
uint8_t CompareWordBoolBucket(const TObject *a, const TObject *b);
uint8_t CompareLongBoolBucket(const TObject *a, const TObject *b);
uint8_t CompareRealBucket(const TObject *a, const TObject *b);
uint8_t CompareSingleBucket(const TObject *a, const TObject *b);
uint8_t CompareDoubleBucket(const TObject *a, const TObject *b);
uint8_t CompareExtendedBucket(const TObject *a, const TObject *b);
uint8_t CompareCompBucket(const TObject *a, const TObject *b);
uint8_t CompareDateTimeBucket(const TObject *a, const TObject *b);

// Registers the compare functions above ("CompareEqual", "CompareLess" and
// "CompareGreater" first, then the combo and bucket ones) and the container
// and boxed-value classes as streamable. The registries call it on first use.
void RegisterContainerClasses();

using TForEachProc = void (*)(TObject *item, void *data);
using TForEachMethod = std::function<void(TObject *item, void *argument)>;

struct ContainerStreaming;

// The base of all containers.
class TContainer : public TObject
{
    KWA_ABSTRACT_OBJECT(TContainer, TObject)
public:
    virtual int Count() const { return m_count; }
    virtual bool IsEmpty() const { return Count() == 0; }
    virtual bool GetOwnsItems() const { return m_ownsItems; }
    virtual void SetOwnsItems(bool owns) { m_ownsItems = owns; }
    // Calls proc(item, data) for each item, first to last.
    virtual void ForEach(TForEachProc proc, void *data) = 0;
    // Calls method(item, argument) for each item, first to last.
    virtual void ForEachMethod(void *argument, const TForEachMethod &method) = 0;
    // Drops every item (freeing each when owned); Count becomes 0.
    virtual void Clear() = 0;

    const TClassRef *ItemClass() const { return m_itemClass; }
    TCompareFunc CompareFunc() const { return m_compare; }

protected:
    TContainer() = default;
    TContainer(const TClassRef &itemClass, TCompareFunc compare);
    // Raises EInvalidObjectType unless the item is an instance of the item
    // class (none fails too).
    void CheckItem(const TObject *item) const;
    void FreeItem(TObject *item) const
    {
        if (m_ownsItems)
            delete item;
    }

    const TClassRef *m_itemClass = nullptr;
    TCompareFunc m_compare = nullptr;
    int m_count = 0;
    bool m_ownsItems = true;

    friend struct ContainerStreaming;
};

// One item of a node container.
struct TNode
{
    TObject *Item = nullptr;
};

struct TListNode : TNode
{
    TListNode *Prior = nullptr;
    TListNode *Next = nullptr;
};

// A container with a cursor on its current item (or none).
class TNodeContainer : public TContainer
{
    KWA_ABSTRACT_OBJECT(TNodeContainer, TContainer)
public:
    // The item under the cursor; EContainerIsEmpty without cursor.
    virtual TObject *Current() const;
    // Puts the item into the cursor's node, freeing the replaced one when
    // owned; no item check. EContainerIsEmpty without cursor.
    virtual void SetCurrent(TObject *item);
    // Cursor on the n-th item (1-based), which is returned; EInvalidIndex.
    virtual TObject *GotoIndex(int n) = 0;
    // Inserts the item; the cursor ends on it.
    virtual void Add(TObject *item) = 0;
    // Deletes the n-th item equal to the given one; false when not found.
    virtual bool Remove(const TObject *item, int n = 1) = 0;
    // Unlinks the cursor's node and returns its item without freeing it.
    virtual TObject *ExtractCurrent() = 0;
    // ExtractCurrent, then frees the item when owned.
    virtual void DeleteCurrent();
    // Cursor on the n-th matching item (true); otherwise false with the
    // cursor where it was. EInvalidOccurrenceSought when n < 1.
    virtual bool Find(const TObject *item, int n = 1) = 0;
    virtual bool First() = 0;
    virtual bool Last() = 0;
    // One item on or back; false (cursor kept) at the end.
    virtual bool Next() = 0;
    virtual bool Prior() = 0;

protected:
    TNodeContainer() = default;
    using TContainer::TContainer;

    TNode *m_current = nullptr;
};

// A doubly linked list kept in compare order: a new item goes before every
// item equal to it.
class TOrderedList : public TNodeContainer
{
    KWA_OBJECT(TOrderedList, TNodeContainer)
public:
    TOrderedList(const TClassRef &itemClass, TCompareFunc compare);
    ~TOrderedList() override;

    void ForEach(TForEachProc proc, void *data) override;
    void ForEachMethod(void *argument, const TForEachMethod &method) override;
    void Clear() override;
    TObject *GotoIndex(int n) override;
    void Add(TObject *item) override;
    bool Remove(const TObject *item, int n = 1) override;
    TObject *ExtractCurrent() override;
    bool Find(const TObject *item, int n = 1) override;
    bool First() override;
    bool Last() override;
    bool Next() override;
    bool Prior() override;

protected:
    TOrderedList() = default;

    TListNode *CurrentNode() const { return static_cast<TListNode *>(m_current); }
    // The ordered search: true when the cursor ends on the n-th item equal
    // to the sought one.
    bool OrderedSearch(const TObject *item, int n);
    void LinkBefore(TListNode *node, TListNode *before);
    void LinkAfter(TListNode *node, TListNode *after);

    TListNode *m_first = nullptr;
    TListNode *m_last = nullptr;
    friend struct ContainerStreaming;
};

// The list in insertion order: the list the system uses wherever it needs one.
class TUnorderedList : public TOrderedList
{
    KWA_OBJECT(TUnorderedList, TOrderedList)
public:
    TUnorderedList(const TClassRef &itemClass, TCompareFunc compare);

    // Links the item after the cursor's node (as the last when the cursor is
    // on the last); the cursor ends on it.
    void Add(TObject *item) override;
    // Finds the n-th equal item wherever it stands.
    bool Find(const TObject *item, int n = 1) override;
    // Adds the item after the last one, whatever the cursor.
    void Append(TObject *item);

protected:
    TUnorderedList() = default;
};

// An unordered list whose cursor wraps around at both ends.
class TCircularList : public TUnorderedList
{
    KWA_OBJECT(TCircularList, TUnorderedList)
public:
    TCircularList(const TClassRef &itemClass, TCompareFunc compare);

    bool Next() override;
    bool Prior() override;

protected:
    TCircularList() = default;
};

// A container around an inner unordered list, to which it forwards.
class TStack : public TContainer
{
    KWA_OBJECT(TStack, TContainer)
public:
    TStack(const TClassRef &itemClass, TCompareFunc compare);
    ~TStack() override;

    int Count() const override;
    bool IsEmpty() const override;
    void SetOwnsItems(bool owns) override;
    void ForEach(TForEachProc proc, void *data) override;
    void ForEachMethod(void *argument, const TForEachMethod &method) override;
    void Clear() override;

    TUnorderedList &List() { return *m_list; }

protected:
    TStack() = default;

private:
    std::unique_ptr<TUnorderedList> m_list;
    friend struct ContainerStreaming;
};

// A growable array addressed by 1-based positions, with a Sorted flag kept
// up to date by Add, SetItem and Delete, binary search and sort.
class TArray : public TContainer
{
    KWA_OBJECT(TArray, TContainer)
public:
    static constexpr int MaxCount = 536870911;

    // EInvalidArrayCapacity when capacity <= 0. Delta 0: never grows.
    TArray(const TClassRef &itemClass, TCompareFunc compare, int capacity, int delta);
    ~TArray() override;

    void ForEach(TForEachProc proc, void *data) override;
    void ForEachMethod(void *argument, const TForEachMethod &method) override;
    void Clear() override;
    virtual void SetItem(int i, TObject *item);

    TObject *GetItem(int i) const;
    void Add(TObject *item);
    // The last item moves into position i.
    void Delete(int i);
    void SetCapacity(int n);
    // Binary search: a position holding an item equal to the key, or 0.
    // EArrayNotSorted when not sorted and not empty.
    int Search(const TObject *key) const;
    // Linear search: the first position equal to the key, or 0.
    int IndexOf(const TObject *key) const;
    // Swaps two positions without any check.
    void Exchange(int i, int j);
    void Sort();

    int Capacity() const { return m_capacity; }
    int Delta() const { return m_delta; }
    bool Sorted() const { return m_sorted; }

protected:
    TArray() = default;

private:
    void CheckIndex(int i) const;
    void UpdateSorted(int i);
    TObject *At(int i) const { return m_items[size_t(i - 1)]; }

    // Count items; the capacity is a logical limit, the storage grows with use.
    std::vector<TObject *> m_items;
    int m_capacity = 0;
    int m_delta = 0;
    bool m_sorted = false;
    friend struct ContainerStreaming;
};

// A text paired with an object (or none) that it owns.
class TStringCombo : public TObject
{
    KWA_OBJECT(TStringCombo, TObject)
public:
    explicit TStringCombo(const QString &text, std::unique_ptr<TObject> object = nullptr);

    const QString &Text() const { return m_text; }
    TObject *Object() const { return m_object.get(); }

protected:
    TStringCombo() = default;

private:
    QString m_text;
    std::unique_ptr<TObject> m_object;
    friend struct ContainerStreaming;
};

// A small block of bytes boxed as an object. The typed buckets read their
// value from the first bytes (little-endian); bytes missing from a shorter
// block read as zero.
class TBucket : public TObject
{
    KWA_OBJECT(TBucket, TObject)
public:
    // Copies size bytes from data.
    TBucket(uint16_t size, const void *data);

    uint16_t Size() const { return uint16_t(m_data.size()); }
    // Copies the Size bytes into the buffer.
    void GetData(void *buffer) const;
    const QByteArray &Data() const { return m_data; }

protected:
    TBucket() = default;

private:
    QByteArray m_data;
    friend struct ContainerStreaming;
};

#define KWA_BUCKET(Class, ValueType)                                                                         \
    class Class : public TBucket                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, TBucket)                                                                           \
    public:                                                                                                  \
        using TBucket::TBucket;                                                                              \
        ValueType Value() const;                                                                             \
                                                                                                             \
    protected:                                                                                               \
        Class() = default;                                                                                   \
    };

KWA_BUCKET(TShortIntBucket, int8_t)
KWA_BUCKET(TIntegerBucket, int32_t)
KWA_BUCKET(TLongIntBucket, int32_t)
KWA_BUCKET(TByteBucket, uint8_t)
KWA_BUCKET(TWordBucket, uint16_t)
KWA_BUCKET(TCharBucket, char)
KWA_BUCKET(TBooleanBucket, bool)
KWA_BUCKET(TWordBoolBucket, bool)
KWA_BUCKET(TLongBoolBucket, bool)
KWA_BUCKET(TRealBucket, double)
KWA_BUCKET(TSingleBucket, float)
KWA_BUCKET(TDoubleBucket, double)
KWA_BUCKET(TExtendedBucket, double)
KWA_BUCKET(TCompBucket, int64_t)
KWA_BUCKET(TDateTimeBucket, double)

#undef KWA_BUCKET
