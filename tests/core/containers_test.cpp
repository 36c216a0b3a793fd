/*
 * Exercises the object containers: ordered, unordered and circular lists, the array, the stack,
 * text combos and value buckets, first in memory and then through stored object records. The lists
 * share a cursor that adding, finding and extracting move, so many checks depend on the order of
 * the calls before them. Positions count from 1 throughout. Compare functions answer 0 for equal,
 * 1 when the first item is less and 2 when it is greater. The fixture counts live test items
 * around each test, which catches items that a container leaked or freed twice.
 */
#include "core/containers.h"
#include "core/object_record.h"

#include <QStringList>

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A numbered item that counts its live instances; Tag tells equal items apart.
class TTestNumber : public TObject
{
    KWA_OBJECT(TTestNumber, TObject)
public:
    TTestNumber(int value, QString tag = QString())
        : Value(value)
        , Tag(std::move(tag))
    {
        // Each constructor must count, because the destructor subtracts whichever of them ran.
        ++Alive;
    }
    ~TTestNumber() override { --Alive; }

    int Value = 0;
    QString Tag;
    // Shared with TTestSubNumber, whose instances pass through the same constructors and
    // destructor.
    static inline int Alive = 0;

protected:
    TTestNumber() { ++Alive; }
};

// A descendant of the item class, which a container of TTestNumber has to accept.
class TTestSubNumber : public TTestNumber
{
    KWA_OBJECT(TTestSubNumber, TTestNumber)
public:
    using TTestNumber::TTestNumber;

protected:
    TTestSubNumber() = default;
};

// A TObject that does not descend from TTestNumber. It is not registered for streaming either, and
// the storing test relies on that.
class TTestStranger : public TObject
{
    KWA_OBJECT(TTestStranger, TObject)
public:
    TTestStranger() = default;
};

// The casts are unchecked, so both arguments must be TTestNumber or a descendant; the containers'
// item check ensures this before they compare.
uint8_t CompareTestNumbers(const TObject *a, const TObject *b)
{
    return CompareIntegers(
        static_cast<const TTestNumber *>(a)->Value, static_cast<const TTestNumber *>(b)->Value);
}

// Swapping the arguments gives descending order. What matters is that it is a function of its own
// with no registered name, so a list using it cannot be stored.
uint8_t CompareNeverRegistered(const TObject *a, const TObject *b)
{
    return CompareTestNumbers(b, a);
}

void registerTestClasses()
{
    // The fixture calls this before each test, but the classes are registered only once in the
    // process.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Reader and writer must handle the same fields in the same order, Value and then Tag, or a
    // record would be read out of step.
    RegisterStreamable(TTestNumber::StaticClass(), {[](TObject *o, TObjectReader &r) {
        auto *n = static_cast<TTestNumber *>(o);
        n->Value = r.ReadInteger();
        n->Tag = r.ReadString();
    }},
        {[](const TObject *o, TObjectWriter &w) {
            auto *n = static_cast<const TTestNumber *>(o);
            w.WriteInteger(n->Value);
            w.WriteString(n->Tag);
        }});
    // A stored container refers to its compare function by this name.
    RegisterCompareFunc(QStringLiteral("CompareTestNumbers"), CompareTestNumbers);
}

class Containers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTestClasses();
        aliveAtStart = TTestNumber::Alive;
    }
    // Runs after the test body has returned, so its local containers and keys are already gone and
    // only real leaks change the count.
    void TearDown() override { EXPECT_EQ(TTestNumber::Alive, aliveAtStart) << "items leaked or freed twice"; }

    int aliveAtStart = 0;
};

// The caller gets a bare pointer; normally it goes straight into a container that owns it.
TTestNumber *num(int value, const char *tag = "")
{
    return new TTestNumber(value, QString::fromLatin1(tag));
}

// The list's items as "value[tag]" texts, walked with the cursor protocol.
QStringList contents(TNodeContainer &list)
{
    QStringList out;
    if (!list.First())
        return out;
    // Next on a circular list wraps and keeps answering true, so the walk also has to stop when it
    // meets its first item again. It moves the cursor, so tests look at the current item before
    // calling this.
    const TObject *start = list.Current();
    do {
        auto *n = static_cast<TTestNumber *>(list.Current());
        out << QString::number(n->Value) + n->Tag;
        if (!list.Next() || list.Current() == start)
            break;
    } while (true);
    return out;
}

// Reads the array by position, so unlike the list version it disturbs no cursor.
QStringList contents(const TArray &array)
{
    QStringList out;
    for (int i = 1; i <= array.Count(); ++i) {
        auto *n = static_cast<TTestNumber *>(array.GetItem(i));
        out << QString::number(n->Value) + n->Tag;
    }
    return out;
}

TTestNumber *current(TNodeContainer &list)
{
    return static_cast<TTestNumber *>(list.Current());
}

// Compares the whole message text. An exception of an unrelated type is not caught here and fails
// the test by escaping from it.
template<class E> void expectMessage(const std::function<void()> &f, const char *message)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E &e) {
        EXPECT_EQ(e.message(), QString::fromLatin1(message));
    }
}

TEST_F(Containers, ItemCheckRejectsNoneAndStrangersButTakesDescendants)
{
    TOrderedList ordered(TTestNumber::StaticClass(), CompareTestNumbers);
    TUnorderedList unordered(TTestNumber::StaticClass(), CompareTestNumbers);
    TCircularList circular(TTestNumber::StaticClass(), CompareTestNumbers);
    TArray array(TTestNumber::StaticClass(), CompareTestNumbers, 1, 1);
    // Lives on the stack, so a container that kept it after refusing it would later delete memory
    // that was never allocated with new.
    TTestStranger stranger;
    for (TNodeContainer *list : std::initializer_list<TNodeContainer *> {&ordered, &unordered, &circular}) {
        expectMessage<EInvalidObjectType>([&] { list->Add(nullptr); }, "Invalid object type in TContainer");
        expectMessage<EInvalidObjectType>([&] { list->Add(&stranger); }, "Invalid object type in TContainer");
        EXPECT_THROW(list->Find(&stranger), EInvalidObjectType);
        list->Add(new TTestSubNumber(1));
        EXPECT_EQ(list->Count(), 1);
    }
    EXPECT_THROW(unordered.Append(nullptr), EInvalidObjectType);
    EXPECT_THROW(array.Add(&stranger), EInvalidObjectType);
    // The array is still empty here: the item check comes before the answer that nothing was
    // found.
    EXPECT_THROW(array.Search(nullptr), EInvalidObjectType);
    EXPECT_THROW(array.IndexOf(&stranger), EInvalidObjectType);
    array.Add(new TTestSubNumber(1));
    EXPECT_THROW(array.SetItem(1, &stranger), EInvalidObjectType);
    EXPECT_EQ(array.Count(), 1);
}

TEST_F(Containers, OrderedListPutsNewEqualItemsFirst)
{
    TOrderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
    list.Add(num(5, "old"));
    list.Add(num(3));
    list.Add(num(7));
    list.Add(num(5, "new"));
    // Adding leaves the cursor on the new item; this has to be read before contents moves it.
    EXPECT_EQ(current(list)->Tag, "new");
    EXPECT_EQ(contents(list), QStringList({"3", "5new", "5old", "7"}));

    TTestNumber five(5);
    ASSERT_TRUE(list.Find(&five, 2));
    // Occurrences count from the front, so 5new is the first and 5old the second.
    EXPECT_EQ(current(list)->Tag, "old");
    EXPECT_FALSE(list.Find(&five, 3));
    EXPECT_EQ(current(list)->Tag, "old") << "a failed Find keeps the cursor";
    expectMessage<EInvalidOccurrenceSought>(
        [&] { list.Find(&five, 0); }, "Invalid occurrence sought in TContainer");
    TTestNumber four(4);
    EXPECT_FALSE(list.Find(&four));

    // The key is only compared. The item deleted is the list's own second five, the one tagged
    // old.
    EXPECT_TRUE(list.Remove(&five, 2));
    EXPECT_EQ(contents(list), QStringList({"3", "5new", "7"}));
    EXPECT_FALSE(list.Remove(&four));
}

TEST_F(Containers, UnorderedListInsertsAfterCursorAndAppendsAtEnd)
{
    TUnorderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
    list.Add(num(1, "A"));
    list.Add(num(2, "B"));
    list.Add(num(3, "C"));
    // Back on A, so the next Add puts D between A and B. The three adds before it kept their order
    // because each moved the cursor to its new item.
    list.First();
    list.Add(num(4, "D"));
    EXPECT_EQ(current(list)->Tag, "D");
    EXPECT_EQ(contents(list), QStringList({"1A", "4D", "2B", "3C"}));
    // The cursor stands on A, yet Append must still go to the end.
    list.GotoIndex(1);
    list.Append(num(5, "E"));
    EXPECT_EQ(current(list)->Tag, "E");
    EXPECT_EQ(contents(list), QStringList({"1A", "4D", "2B", "3C", "5E"}));

    // Find passes over greater and lesser items alike.
    list.Add(num(2, "B2"));
    TTestNumber two(2);
    // B2 was added after E, so the list is 1A 4D 2B 3C 5E 2B2 and the second two is its last item.
    ASSERT_TRUE(list.Find(&two, 2));
    EXPECT_EQ(current(list)->Tag, "B2");
    // Puts the cursor on A so that the failed search can be seen to leave it there.
    list.First();
    EXPECT_FALSE(list.Find(&two, 3));
    EXPECT_EQ(current(list)->Tag, "A");
    EXPECT_THROW(list.Find(&two, 0), EInvalidOccurrenceSought);
}

TEST_F(Containers, ExtractCurrentMovesCursorToNeighbour)
{
    // The cursor goes to the following item, or to the one before when the last item is taken:
    // extracting C leaves it on B, extracting A on B, extracting B on C.
    struct Case
    {
        int index;
        const char *cursorAfter;
        QStringList left;
    } cases[] = {
        {3, "B", {"1A", "2B"}},
        {1, "B", {"2B", "3C"}},
        {2, "C", {"1A", "3C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        TUnorderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
        list.Add(num(1, "A"));
        list.Add(num(2, "B"));
        list.Add(num(3, "C"));
        list.GotoIndex(c.index);
        // Extracting hands the item over, so the test now has to free it.
        std::unique_ptr<TObject> item(list.ExtractCurrent());
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(current(list)->Tag, c.cursorAfter);
        EXPECT_EQ(contents(list), c.left);
    }
    TUnorderedList one(TTestNumber::StaticClass(), CompareTestNumbers);
    one.Add(num(1));
    std::unique_ptr<TObject> item(one.ExtractCurrent());
    EXPECT_TRUE(one.IsEmpty());
    expectMessage<EContainerIsEmpty>([&] { one.Current(); }, "TContainer is empty");
    EXPECT_THROW(one.ExtractCurrent(), EContainerIsEmpty);
    EXPECT_THROW(one.DeleteCurrent(), EContainerIsEmpty);
    // Reports the empty list and not the null item, so emptiness is checked first.
    EXPECT_THROW(one.SetCurrent(nullptr), EContainerIsEmpty);
    // Moves on an empty list answer false, while calls that need a current item throw.
    EXPECT_FALSE(one.First());
    EXPECT_FALSE(one.Next());
}

TEST_F(Containers, CursorStopsAtEndsExceptOnCircularList)
{
    TUnorderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
    TCircularList ring(TTestNumber::StaticClass(), CompareTestNumbers);
    // With no items there is nothing to wrap to, so even the ring answers false.
    EXPECT_FALSE(ring.Next());
    EXPECT_FALSE(ring.Prior());
    for (int i = 1; i <= 3; ++i) {
        list.Add(num(i));
        ring.Add(num(i));
    }
    list.Last();
    // A refused step leaves the cursor where it was, on the last item.
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(current(list)->Value, 3);
    list.First();
    EXPECT_FALSE(list.Prior());
    EXPECT_EQ(current(list)->Value, 1);

    ring.Last();
    EXPECT_TRUE(ring.Next());
    EXPECT_EQ(current(ring)->Value, 1);
    EXPECT_TRUE(ring.Prior());
    EXPECT_EQ(current(ring)->Value, 3);

    // ForEach visits each item of the ring once.
    int sum = 0;
    ring.ForEach([](TObject *item,
                     void *data) { *static_cast<int *>(data) += static_cast<TTestNumber *>(item)->Value; },
        &sum);
    // 1 + 2 + 3; a second trip round the ring would give more.
    EXPECT_EQ(sum, 6);
    QStringList seen;
    // Here the argument comes before the function, the reverse of ForEach.
    ring.ForEachMethod(&seen, [](TObject *item, void *arg) {
        static_cast<QStringList *>(arg)->append(QString::number(static_cast<TTestNumber *>(item)->Value));
    });
    EXPECT_EQ(seen, QStringList({"1", "2", "3"}));
}

TEST_F(Containers, GotoIndexFromEitherEnd)
{
    TUnorderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
    for (int i = 1; i <= 5; ++i)
        list.Add(num(i * 10));
    for (int i = 1; i <= 5; ++i) {
        // GotoIndex both returns the item and makes it current.
        EXPECT_EQ(static_cast<TTestNumber *>(list.GotoIndex(i))->Value, i * 10);
        EXPECT_EQ(current(list)->Value, i * 10);
    }
    expectMessage<EInvalidIndex>([&] { list.GotoIndex(0); }, "Invalid index in TContainer");
    EXPECT_THROW(list.GotoIndex(6), EInvalidIndex);
}

TEST_F(Containers, OwningListsFreeWhatTheyDrop)
{
    const int before = TTestNumber::Alive;
    {
        TUnorderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
        for (int i = 1; i <= 5; ++i)
            list.Add(num(i));
        // The search key is a test item too, so it counts as alive until the block ends.
        TTestNumber three(3);
        list.Remove(&three);
        list.First();
        list.DeleteCurrent();
        // The list 1 to 5 has lost 3 and then 1, leaving 2, 4, 5 with the cursor on 2. Replacing
        // the current item frees 2, which leaves 9, 4, 5.
        list.SetCurrent(num(9));
        list.SetCurrent(list.Current()); // the same item again stays alive
        EXPECT_EQ(current(list)->Value, 9);
        std::unique_ptr<TObject> kept(list.ExtractCurrent());
        EXPECT_EQ(TTestNumber::Alive, before + 1 + 2 + 1); // three, two in the list, kept
    }
    EXPECT_EQ(TTestNumber::Alive, before);

    // Not owning: nothing is freed by the list.
    std::vector<std::unique_ptr<TTestNumber>> items;
    for (int i = 1; i <= 3; ++i)
        items.push_back(std::make_unique<TTestNumber>(i));
    {
        TOrderedList list(TTestNumber::StaticClass(), CompareTestNumbers);
        // Must be set before the list drops anything, because the vector already owns these items.
        list.SetOwnsItems(false);
        for (auto &n : items)
            list.Add(n.get());
        list.First();
        list.DeleteCurrent();
        // Item 1 was unlinked just before and now goes back in place of item 2, which must stay
        // alive as well.
        list.SetCurrent(items[0].get());
        list.Clear();
        // One item is left in the list on purpose, so its destructor is covered besides
        // DeleteCurrent, SetCurrent and Clear.
        list.Add(items[1].get());
    }
    EXPECT_EQ(TTestNumber::Alive, before + 3);
}

TEST_F(Containers, ArrayCapacityAndGrowth)
{
    expectMessage<EInvalidArrayCapacity>([] { TArray(TTestNumber::StaticClass(), CompareTestNumbers, 0, 1); },
        "Invalid array capacity in TArray");

    // The last two arguments are the starting capacity and the growth step. A step of 0 means the
    // array cannot grow past its one place.
    TArray fixed(TTestNumber::StaticClass(), CompareTestNumbers, 1, 0);
    fixed.Add(num(1));
    // Held by a smart pointer because the array refuses it and so does not take it over.
    std::unique_ptr<TTestNumber> extra(num(2));
    expectMessage<EContainerIsFull>([&] { fixed.Add(extra.get()); }, "TContainer is full");
    EXPECT_EQ(fixed.Count(), 1);

    TArray growing(TTestNumber::StaticClass(), CompareTestNumbers, 1, 1);
    for (int i = 1; i <= 4; ++i) {
        growing.Add(num(i));
        // Starting at 1 and growing by 1, the capacity equals the number of items after each Add.
        EXPECT_EQ(growing.Capacity(), i);
    }
    // Four items do not fit into three places. Zero is reported as an invalid capacity instead,
    // and neither call changes the array.
    expectMessage<ENewArraySizeTooSmall>([&] { growing.SetCapacity(3); }, "TArray new size is too small");
    EXPECT_THROW(growing.SetCapacity(0), EInvalidArrayCapacity);
    EXPECT_EQ(growing.Capacity(), 4);
    EXPECT_EQ(contents(growing), QStringList({"1", "2", "3", "4"}));
    growing.SetCapacity(10);
    EXPECT_EQ(growing.Capacity(), 10);
    // Position 5 is within the capacity of 10 but past the four items, and the item count is the
    // limit.
    expectMessage<EInvalidIndex>([&] { growing.GetItem(5); }, "Invalid index in TContainer");
    EXPECT_THROW(growing.Delete(0), EInvalidIndex);
    EXPECT_THROW(growing.SetItem(5, extra.get()), EInvalidIndex);
}

TEST_F(Containers, ArrayDeleteMovesLastItemIn)
{
    // The last item fills the gap, so deleting A from A B C gives C B and not B C. Deleting the
    // last item moves nothing.
    for (auto [pos, left] : {std::pair {1, QStringList {"3C", "2B"}}, std::pair {3, QStringList {"1A", "2B"}},
             std::pair {2, QStringList {"1A", "3C"}}}) {
        TArray array(TTestNumber::StaticClass(), CompareTestNumbers, 4, 4);
        array.Add(num(1, "A"));
        array.Add(num(2, "B"));
        array.Add(num(3, "C"));
        array.Delete(pos);
        EXPECT_EQ(contents(array), left) << pos;
    }
}

TEST_F(Containers, ArraySortedFlagSearchAndSort)
{
    TArray array(TTestNumber::StaticClass(), CompareTestNumbers, 1, 1);
    TTestNumber key(4);
    // An empty array counts as sorted, so Search may be called on it; its 0 means not found, as
    // positions start at 1.
    EXPECT_TRUE(array.Sorted());
    EXPECT_EQ(array.Search(&key), 0);
    array.Add(num(1));
    array.Add(num(3));
    array.Add(num(5));
    EXPECT_TRUE(array.Sorted());
    // Appending keeps the flag while each item is no less than the one before; 4 after 5 clears
    // it.
    array.Add(num(4));
    EXPECT_FALSE(array.Sorted());
    expectMessage<EArrayNotSorted>([&] { array.Search(&key); }, "TArray is not sorted");
    // IndexOf does not need the order and finds the 4 where it was appended.
    EXPECT_EQ(array.IndexOf(&key), 4);
    array.Sort();
    EXPECT_TRUE(array.Sorted());
    EXPECT_EQ(contents(array), QStringList({"1", "3", "4", "5"}));
    EXPECT_EQ(array.Search(&key), 3);

    // SetItem keeps or clears the flag for its position only.
    array.SetItem(2, num(2));
    EXPECT_TRUE(array.Sorted());
    // The array is 1, 2, 4, 5 by now, and a 9 in front of the 2 breaks the order.
    array.SetItem(1, num(9));
    EXPECT_FALSE(array.Sorted());
    // Deleting down to one item makes the array sorted again.
    array.Delete(1);
    // From 9, 2, 4, 5 the first delete moves 5 to the front, giving 5, 2, 4, and this one gives 4,
    // 2, which is still out of order.
    array.Delete(1);
    EXPECT_FALSE(array.Sorted());
    array.Delete(1);
    EXPECT_TRUE(array.Sorted());
    // A 7 after the remaining 2 keeps the order; the 6 after it does not.
    array.Add(num(7));
    array.Add(num(6));
    EXPECT_FALSE(array.Sorted());
    array.Clear();
    EXPECT_TRUE(array.Sorted());
    EXPECT_EQ(array.Count(), 0);

    // Sort of 3, 1, 2, and the bisection meeting the middle of equal items.
    for (int v : {3, 1, 2})
        array.Add(num(v));
    array.Sort();
    EXPECT_EQ(contents(array), QStringList({"1", "2", "3"}));
    array.Clear();
    for (int v : {1, 2, 2, 2, 3})
        array.Add(num(v));
    TTestNumber two(2);
    // Bisection over positions 1 to 5 tries 3 first and finds a two there, so it stops. IndexOf
    // goes from the front and reports the first two, at 2.
    EXPECT_EQ(array.Search(&two), 3);
    EXPECT_EQ(array.IndexOf(&two), 2);

    // A larger shuffled array sorts completely.
    array.Clear();
    for (int i = 0; i < 200; ++i)
        array.Add(num((i * 37) % 101));
    // 37 and 101 share no factor, so the first 101 items hold each value from 0 to 100 once and
    // the other 99 repeat values. The sort thus meets many equal pairs.
    array.Sort();
    for (int i = 2; i <= array.Count(); ++i)
        ASSERT_LE(static_cast<TTestNumber *>(array.GetItem(i - 1))->Value,
            static_cast<TTestNumber *>(array.GetItem(i))->Value);
}

TEST_F(Containers, StackForwardsToItsList)
{
    TStack stack(TTestNumber::StaticClass(), CompareTestNumbers);
    stack.List().Add(num(1));
    stack.List().Add(num(2));
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_FALSE(stack.IsEmpty());
    stack.SetOwnsItems(false);
    EXPECT_FALSE(stack.List().GetOwnsItems());
    // Ownership has to be back on before Clear, or the two numbers would never be freed and
    // TearDown would count them.
    stack.SetOwnsItems(true);
    stack.Clear();
    EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(Containers, StringHelpers)
{
    EXPECT_EQ(CompareStrings("abc", "abc"), 0);
    EXPECT_NE(CompareStrings("abc", "ABC"), 0);
    // By character code a capital B comes before a small a, and the answer would be 2.
    EXPECT_EQ(CompareStrings("apple", "Banana"), 1) << "collation, not code order";
    EXPECT_EQ(CompareStrings("b", "a"), 2);
    EXPECT_EQ(CompareStringsNoCase("abc", "ABC"), 0);
    EXPECT_EQ(CompareStringsNoCase("abc", "ABD"), 1);
    // The lowest and highest int; comparing them by subtraction would overflow. The lowest is
    // written as a difference because 2147483648 does not fit an int literal.
    EXPECT_EQ(CompareIntegers(-2147483647 - 1, 2147483647), 1);
    EXPECT_EQ(CompareIntegers(5, -5), 2);
    EXPECT_EQ(CompareIntegers(7, 7), 0);

    // Only b carries an object, yet the two compare equal without case, so the text alone decides.
    TStringCombo a("Apple"), b("apple", std::make_unique<TTestNumber>(1));
    EXPECT_EQ(CompareStringComboNoCase(&a, &b), 0);
    EXPECT_NE(CompareStringCombo(&a, &b), 0);
    // The same pair gives 0, 1 and 2 in turn, depending only on the function called.
    EXPECT_EQ(CompareEqual(&a, &b), 0);
    EXPECT_EQ(CompareLess(&a, &b), 1);
    EXPECT_EQ(CompareGreater(&a, &b), 2);
}

// The block size comes from V, so callers cast each value to the exact width that the bucket
// stores.
template<class B, class V> std::unique_ptr<TBucket> bucket(V value)
{
    return std::make_unique<B>(uint16_t(sizeof(V)), &value);
}

// The value low must compare below high, while highAgain must equal high in value though not
// always in its bytes.
struct BucketCase
{
    const char *compareName;
    std::unique_ptr<TBucket> low, high, highAgain;
};

TEST_F(Containers, BucketComparesByTheirValues)
{
    // The two differ only in their lowest bits. A double has 53 bits of precision and would round
    // both to the same number, so the comparison has to keep the full extended precision.
    TExtended e1 = Int64ToExtended((int64_t(1) << 62) + 1), e2 = Int64ToExtended((int64_t(1) << 62) + 2);
    TReal48 r1 = DoubleToReal48(-2.5), r2 = DoubleToReal48(0.1);
    std::vector<BucketCase> cases;
    // Read as an unsigned byte, -100 would be 156 and come out above 100.
    cases.push_back({"CompareShortIntBucket", bucket<TShortIntBucket>(int8_t(-100)),
        bucket<TShortIntBucket>(int8_t(100)), bucket<TShortIntBucket>(int8_t(100))});
    cases.push_back({"CompareIntegerBucket", bucket<TIntegerBucket>(int32_t(-70000)),
        bucket<TIntegerBucket>(int32_t(70000)), bucket<TIntegerBucket>(int32_t(70000))});
    cases.push_back({"CompareLongIntBucket", bucket<TLongIntBucket>(int32_t(-1)),
        bucket<TLongIntBucket>(int32_t(1)), bucket<TLongIntBucket>(int32_t(1))});
    // The opposite trap: 200 read as a signed byte would be negative and sort below 1. The word
    // case with 60000 works the same way.
    cases.push_back({"CompareByteBucket", bucket<TByteBucket>(uint8_t(1)), bucket<TByteBucket>(uint8_t(200)),
        bucket<TByteBucket>(uint8_t(200))});
    cases.push_back({"CompareWordBucket", bucket<TWordBucket>(uint16_t(1)),
        bucket<TWordBucket>(uint16_t(60000)), bucket<TWordBucket>(uint16_t(60000))});
    // Where char is signed 0xE9 is negative, but it still has to sort above A.
    cases.push_back({"CompareCharBucket", bucket<TCharBucket>(char('A')), bucket<TCharBucket>(char(0xE9)),
        bucket<TCharBucket>(char(0xE9))});
    cases.push_back({"CompareBooleanBucket", bucket<TBooleanBucket>(uint8_t(0)),
        bucket<TBooleanBucket>(uint8_t(1)), bucket<TBooleanBucket>(uint8_t(1))});
    // 1 and 0xFFFF must be equal, since any nonzero value means true; the long form does the same
    // with 5 and its top bit alone.
    cases.push_back({"CompareWordBoolBucket", bucket<TWordBoolBucket>(uint16_t(0)),
        bucket<TWordBoolBucket>(uint16_t(1)), bucket<TWordBoolBucket>(uint16_t(0xFFFF))});
    cases.push_back({"CompareLongBoolBucket", bucket<TLongBoolBucket>(uint32_t(0)),
        bucket<TLongBoolBucket>(uint32_t(5)), bucket<TLongBoolBucket>(uint32_t(0x80000000))});
    cases.push_back({"CompareRealBucket", std::make_unique<TRealBucket>(6, r1.data()),
        std::make_unique<TRealBucket>(6, r2.data()), std::make_unique<TRealBucket>(6, r2.data())});
    cases.push_back({"CompareSingleBucket", bucket<TSingleBucket>(-1.5f), bucket<TSingleBucket>(0.25f),
        bucket<TSingleBucket>(0.25f)});
    cases.push_back({"CompareDoubleBucket", bucket<TDoubleBucket>(-1e300), bucket<TDoubleBucket>(1e-300),
        bucket<TDoubleBucket>(1e-300)});
    cases.push_back({"CompareExtendedBucket", std::make_unique<TExtendedBucket>(10, e1.Bytes.data()),
        std::make_unique<TExtendedBucket>(10, e2.Bytes.data()),
        std::make_unique<TExtendedBucket>(10, e2.Bytes.data())});
    // Both values have zeros in their low 32 bits, so a comparison that dropped the high half
    // would call them equal.
    cases.push_back({"CompareCompBucket", bucket<TCompBucket>(int64_t(1) << 40),
        bucket<TCompBucket>(int64_t(1) << 41), bucket<TCompBucket>(int64_t(1) << 41)});
    // The same whole day in both, so only the fraction can tell them apart.
    cases.push_back({"CompareDateTimeBucket", bucket<TDateTimeBucket>(45366.25),
        bucket<TDateTimeBucket>(45366.5), bucket<TDateTimeBucket>(45366.5)});
    for (const BucketCase &c : cases) {
        SCOPED_TRACE(c.compareName);
        const TCompareFunc f = CompareFuncByName(QString::fromLatin1(c.compareName));
        // Name and function must lead back to each other. If two compare functions shared one
        // address, the lookup could return the wrong name, and stored containers would carry it.
        EXPECT_EQ(CompareFuncName(f), QString::fromLatin1(c.compareName)) << "functions must stay distinct";
        EXPECT_EQ(f(c.low.get(), c.high.get()), 1);
        EXPECT_EQ(f(c.high.get(), c.low.get()), 2);
        EXPECT_EQ(f(c.high.get(), c.highAgain.get()), 0);
        // The value survives the record.
        std::unique_ptr<TBucket> copy = CloneObject(c.high.get());
        EXPECT_EQ(copy->ClassName(), c.high->ClassName());
        EXPECT_EQ(copy->Data(), c.high->Data());
    }
    // These positions follow the order in which the cases were added: 5 is the char, 9 the real
    // and 13 the comp. A case inserted before them would shift them and make the casts wrong.
    EXPECT_EQ(static_cast<TCharBucket *>(cases[5].high.get())->Value(), char(0xE9));
    // -2.5 is exact in binary, so it can be compared with ==, which 0.1 after its conversion could
    // not.
    EXPECT_EQ(static_cast<TRealBucket *>(cases[9].low.get())->Value(), -2.5);
    EXPECT_EQ(static_cast<TCompBucket *>(cases[13].low.get())->Value(), int64_t(1) << 40);
    // A block shorter than the value reads its missing bytes as zero.
    const uint8_t one = 7;
    EXPECT_EQ(TIntegerBucket(1, &one).Value(), 7);
    char out[4] = {};
    TIntegerBucket(1, &one).GetData(out);
    EXPECT_EQ(out[0], 7);
}

// --- stored bodies ----------------------------------------------------------

template<class T> std::unique_ptr<T> storeAndReload(const T &object)
{
    TObjectStream stream;
    WriteObjectRecord(stream, &object);
    // Reads from a fresh stream over the same bytes, so nothing but the bytes can carry over.
    TObjectStream reread(stream.Bytes());
    std::unique_ptr<TObject> copy = ReadObjectRecord(reread);
    // The reader must use up exactly what was written, no less and no more.
    EXPECT_EQ(reread.Device().pos(), stream.Bytes().size());
    EXPECT_TRUE(copy && copy->ClassType().Name() == object.ClassName());
    return std::unique_ptr<T>(static_cast<T *>(copy.release()));
}

TEST_F(Containers, ListsRoundTripThroughRecords)
{
    TUnorderedList unordered(TTestNumber::StaticClass(), CompareTestNumbers);
    TCircularList circular(TTestNumber::StaticClass(), CompareTestNumbers);
    TOrderedList ordered(TTestNumber::StaticClass(), CompareTestNumbers);
    // Neither ascending nor descending, so a list that sorted its items on reading would show it.
    for (auto [v, tag] : {std::pair {3, "A"}, std::pair {1, "B"}, std::pair {2, "C"}}) {
        unordered.Add(num(v, tag));
        circular.Add(num(v, tag));
    }
    ordered.Add(num(5, "x"));
    ordered.Add(num(1));
    ordered.Add(num(5, "y"));
    ordered.SetOwnsItems(true);

    auto u = storeAndReload(unordered);
    EXPECT_EQ(contents(*u), QStringList({"3A", "1B", "2C"}));
    auto c = CloneObject(&circular);
    EXPECT_EQ(contents(*c), QStringList({"3A", "1B", "2C"}));
    c->Last();
    // Stepping on from the last item works only if the copy is still a ring.
    EXPECT_TRUE(c->Next());
    // An ordered list sorts again as it reads, so equal items swap.
    EXPECT_EQ(contents(ordered), QStringList({"1", "5y", "5x"}));
    auto o = storeAndReload(ordered);
    // The record holds 1, 5y, 5x. On reading, 5y goes in first and 5x is then placed in front of
    // it as the newer equal item.
    EXPECT_EQ(contents(*o), QStringList({"1", "5x", "5y"}));
    // The class is compared by address: reading has to find the one existing class object from the
    // stored name.
    EXPECT_EQ(o->ItemClass(), &TTestNumber::StaticClass());
    EXPECT_EQ(o->CompareFunc(), &CompareTestNumbers);
    EXPECT_TRUE(o->GetOwnsItems());
}

TEST_F(Containers, ArrayStackAndComboRoundTripThroughRecords)
{
    TArray array(TTestNumber::StaticClass(), CompareTestNumbers, 3, 7);
    array.Add(num(2));
    array.Add(num(1));
    // Stored unsorted on purpose: the copy must keep both the order 2, 1 and the cleared flag.
    EXPECT_FALSE(array.Sorted());
    auto a = storeAndReload(array);
    EXPECT_EQ(contents(*a), QStringList({"2", "1"}));
    EXPECT_EQ(a->Capacity(), 3);
    EXPECT_EQ(a->Delta(), 7);
    EXPECT_FALSE(a->Sorted());

    TStack stack(TTestNumber::StaticClass(), CompareTestNumbers);
    stack.List().Add(num(8, "a"));
    stack.List().Add(num(9, "b"));
    auto s = storeAndReload(stack);
    EXPECT_EQ(s->Count(), 2);
    EXPECT_EQ(contents(s->List()), QStringList({"8a", "9b"}));

    TStringCombo bare("no object");
    TStringCombo full("with", std::make_unique<TTestNumber>(4, "four"));
    auto b = storeAndReload(bare);
    EXPECT_EQ(b->Text(), "no object");
    // A combo without an object must come back with a null pointer, not an empty object.
    EXPECT_EQ(b->Object(), nullptr);
    auto f = storeAndReload(full);
    EXPECT_EQ(f->Text(), "with");
    ASSERT_NE(f->Object(), nullptr);
    EXPECT_EQ(static_cast<TTestNumber *>(f->Object())->Tag, "four");
}

TEST_F(Containers, EmptyListRecordBytes)
{
    TUnorderedList list(TStringCombo::StaticClass(), CompareStringComboNoCase);
    TObjectStream stream;
    WriteObjectRecord(stream, &list);
    // Each text follows a 06 and its length: 0E is 14, 0C is 12 and 18 is 24 characters. The
    // pieces that end in a zero byte give their size explicitly, because the constructor would
    // otherwise stop at that zero.
    const QByteArray expected = QByteArray("TPF0") + "\x06\x0E" + "TUnorderedList" + QByteArray("\x01\x00", 2)
        + "\x06\x0C" + "TStringCombo" + "\x06\x18" + "CompareStringComboNoCase" + QByteArray("\x02\x00", 2);
    EXPECT_EQ(stream.Bytes().toHex(' '), expected.toHex(' '));

    auto copy = CloneObject(&list);
    EXPECT_NE(copy.get(), &list);
    EXPECT_TRUE(copy->IsEmpty());
    EXPECT_EQ(copy->ItemClass(), &TStringCombo::StaticClass());
    EXPECT_EQ(copy->CompareFunc(), &CompareStringComboNoCase);
    EXPECT_TRUE(copy->GetOwnsItems());
}

TEST_F(Containers, StoringNeedsRegisteredCompareFunctionAndClasses)
{
    TUnorderedList list(TTestNumber::StaticClass(), CompareNeverRegistered);
    list.Add(num(1));
    TObjectStream stream;
    expectMessage<ECompareFuncNotRegistered>(
        [&] { WriteObjectRecord(stream, &list); }, "Compare function not registered");
    EXPECT_TRUE(stream.Bytes().isEmpty()) << "a failed record leaves nothing behind";

    // An item whose class is not registered fails the whole record.
    TUnorderedList strangers(TTestStranger::StaticClass(), CompareEqual);
    // CompareEqual does have a registered name, so the item's class is the only thing that can
    // fail here.
    strangers.Add(new TTestStranger);
    EXPECT_THROW(WriteObjectRecord(stream, &strangers), EClassNotRegistered);
    EXPECT_TRUE(stream.Bytes().isEmpty());
}

TEST_F(Containers, ReadingRejectsItemsOfTheWrongClass)
{
    // A list of TTestNumber whose record holds a TStringCombo item.
    TUnorderedList combos(TStringCombo::StaticClass(), CompareStringCombo);
    combos.Add(new TStringCombo("x"));
    TObjectStream stream;
    WriteObjectRecord(stream, &combos);
    QByteArray bytes = stream.Bytes();
    // Only the list's own header changes; the item in the record stays a TStringCombo. Each length
    // byte fits its new name: 0B for the 11 characters of TTestNumber, and 12, which is 18, for
    // both compare names. The literals are split because the C of Compare is a hex digit and would
    // be taken into the escape before it.
    bytes.replace(QByteArray("\x06\x0CTStringCombo\x06\x12"
                             "CompareStringCombo"),
        QByteArray("\x06\x0BTTestNumber\x06\x12"
                   "CompareTestNumbers"));
    TObjectStream reread(bytes);
    EXPECT_THROW(ReadObjectRecord(reread), EInvalidObjectType);
    // The exception came from inside a nested item, so the stream must have unwound its nesting
    // level on the way out.
    EXPECT_EQ(reread.Depth(), 0);
}

} // namespace
