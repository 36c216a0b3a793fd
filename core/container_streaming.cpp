/*
 * Turns containers, text-object pairs and byte buckets into stored bodies and back, and registers
 * the functions that do so. RegisterContainerClasses pairs each class with a read and a write
 * function of ContainerStreaming, a friend of those classes that works on their hidden fields. A
 * container body opens with the names of its item class and compare function, followed by the
 * container's own settings and its items, or its inner list, as nested objects. Each reader takes
 * the fields in the order its writer put them, so the two must change together.
 */
#include "core/containers.h"

#include "core/object_record.h"

// --- stored bodies --------------------------------------------------------

struct ContainerStreaming
{
    static void WriteHeader(const TContainer &c, TObjectWriter &w)
    {
        // Pointers mean nothing outside the running process, so the class and the compare function
        // go out as names that ReadHeader looks up again.
        w.WriteString(c.m_itemClass ? c.m_itemClass->Name() : QString());
        w.WriteString(CompareFuncName(c.m_compare));
    }

    static void ReadHeader(TContainer &c, TObjectReader &r)
    {
        // The container keeps the address of the class reference it gets here, so that class
        // reference must outlive the container.
        c.m_itemClass = &StreamableClassByName(r.ReadString());
        c.m_compare = CompareFuncByName(r.ReadString());
        // The owning flag is not stored. The objects about to be read have no other owner, so a
        // container written while not owning its items comes back owning them.
        c.m_ownsItems = true;
        // Lists and arrays raise the count in Add, one item at a time; the stored count only
        // limits the reading loop.
        c.m_count = 0;
    }

    static qint32 ReadCount(TObjectReader &r)
    {
        const qint32 count = r.ReadInteger();
        // A negative count would make the callers' loops run zero times and pass for an empty
        // container, so it is rejected.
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

    // One reader serves the three list classes through the virtual Add. In an unordered or
    // circular list, Add links after the cursor, which stands on the item read before, so A, B, C
    // come back as A, B, C. The cursor position is not stored; it ends on the item read last.
    static void ReadList(TObject *object, TObjectReader &r)
    {
        auto *list = static_cast<TOrderedList *>(object);
        ReadHeader(*list, r);
        const qint32 count = ReadCount(r);
        for (qint32 i = 0; i < count; ++i) {
            // The unique_ptr holds the item until Add has linked it. If Add throws, for instance
            // on an item of the wrong class, the item is freed here; releasing it before Add would
            // leak it.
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
        // Capacity, delta and the sorted flag precede the items because ReadArray needs them in
        // place before its first Add.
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
        // Needed before the loop: when the stored count exceeds the capacity, Add grows the array
        // by this step, or throws EContainerIsFull if it is 0.
        array->m_delta = r.ReadInteger();
        // Add can turn this flag off but not on. A stored false stays false, while a stored true
        // over the integers 3, 1 in ascending order drops to false at the second Add.
        array->m_sorted = r.ReadBoolean();
        // Only the upper bound is tested here; SetCapacity itself throws on zero and negative
        // values.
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
        // The inner list is written as a full object with a header of its own, so item class and
        // compare function appear twice in a stack's body.
        w.WriteObject(stack->m_list.get());
    }

    static void ReadStack(TObject *object, TObjectReader &r)
    {
        auto *stack = static_cast<TStack *>(object);
        ReadHeader(*stack, r);
        // A default-made stack has no list, and List() dereferences the pointer untested, so a
        // stack must not come back without one. ReadList goes through ReadHeader too, which leaves
        // the owning flags of stack and list both true.
        stack->m_list = r.ReadObjectOf<TUnorderedList>();
        if (!stack->m_list)
            TObjectReader::InvalidValue();
    }

    static void WriteCombo(const TObject *object, TObjectWriter &w)
    {
        const auto *combo = static_cast<const TStringCombo *>(object);
        w.WriteString(combo->m_text);
        // Tells ReadCombo whether a nested object follows; without one the body ends after this
        // flag.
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
        // Size() returns 16 bits, so a longer block would report a wrapped size: 65536 bytes would
        // show as 0.
        if (size < 0 || size > 0xFFFF)
            TObjectReader::InvalidValue();
        bucket->m_data = r.ReadBytes(size);
    }
};

void RegisterContainerClasses()
{
    // WriteHeader stores these names, so changing one makes bodies already written with it
    // unreadable under the old name.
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
    // The typed buckets add only a way to read the value, no fields, so they share the plain
    // bucket's body of size and bytes.
    for (const TClassRef *cls :
        {&TShortIntBucket::StaticClass(), &TIntegerBucket::StaticClass(), &TLongIntBucket::StaticClass(),
            &TByteBucket::StaticClass(), &TWordBucket::StaticClass(), &TCharBucket::StaticClass(),
            &TBooleanBucket::StaticClass(), &TWordBoolBucket::StaticClass(), &TLongBoolBucket::StaticClass(),
            &TRealBucket::StaticClass(), &TSingleBucket::StaticClass(), &TDoubleBucket::StaticClass(),
            &TExtendedBucket::StaticClass(), &TCompBucket::StaticClass(), &TDateTimeBucket::StaticClass()})
        RegisterStreamable(*cls, {S::ReadBucket}, {S::WriteBucket});
}
