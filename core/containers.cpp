/*
 * Implements containers of object pointers that check added items against one item class and order
 * or match them through a compare function. The linked lists share a cursor, m_current, which
 * searches, walks and insertions move and which removal works from. TStack forwards to an inner
 * unordered list, while TArray keeps a flat vector with a sorted flag that its binary search
 * insists on. Items that are replaced, deleted or cleared go through FreeItem, which deletes them
 * only while the container owns its items.
 */
#include "core/containers.h"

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

// --- TContainer -----------------------------------------------------------

TContainer::TContainer(const TClassRef &itemClass, TCompareFunc compare)
    : m_itemClass(&itemClass)
    , m_compare(compare)
{ }

// A container made by the default constructor has no item class until its header is read, and
// rejects whatever it is given until then.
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
    // The list is not reordered here, so in an ordered list the new item must fit between the same
    // neighbours as the old one.
    if (!m_current)
        throw EContainerIsEmpty();
    TObject *old = m_current->Item;
    m_current->Item = item;
    // Setting the item that is already there must not free it, or the node would point to a
    // deleted object.
    if (old != item)
        FreeItem(old);
}

void TNodeContainer::DeleteCurrent()
{
    // Unlinks first, so the list no longer refers to the item when its destructor runs.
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
        // The successor is read before the call, and the cursor stands on the visited node, so the
        // callback may delete the current item. It must not remove the following node, which the
        // walk already holds.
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
    // The list is emptied before the first item is freed, so an item's destructor that looks at
    // the list finds no dying nodes.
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
    // Walks from the nearer end. With 10 items, n = 4 takes three steps from the front and n = 5
    // takes five from the back.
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

// Skips nodes the item is greater than and counts down n on the others. In 10, 20, 20, 30, seeking
// 20 with n = 2 stops on the second 20. Seeking 15 with n = 1 stops on the first 20 and returns
// false, which is just where Add must insert. The cursor becomes null when the walk runs off the
// end, so callers must set or restore it.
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
    // Both tests are needed: in a list of 20, 20 a search for the third 20 ends with r still Equal
    // but n at 1.
    return r == CompareResult::Equal && n == 0;
}

// The before node must not be null. Neither link method touches m_count; the callers raise it.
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
    // Checked before anything changes, so a rejected item leaves list and cursor as they were and
    // still belongs to the caller.
    CheckItem(item);
    OrderedSearch(item, 1);
    TListNode *at = CurrentNode();
    auto *node = new TListNode;
    node->Item = item;
    // No node at the cursor means the item is greater than all present or the list is empty. In
    // the latter case m_last is null too, which LinkAfter takes as an empty list.
    if (!at)
        LinkAfter(node, m_last);
    else
        LinkBefore(node, at);
    m_current = node;
    ++m_count;
}

bool TOrderedList::Remove(const TObject *item, int n)
{
    // Find is virtual, so an unordered list uses its own linear search here. When the list owns
    // its items and the argument is the very object found, it is deleted and the caller's pointer
    // dangles.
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
    // The cursor moves to the following node, or to the new last one when the tail goes. From A,
    // B, C, removing B leaves it on C, and removing C then leaves it on A. Only an emptied list
    // ends up without a cursor, a rule that TUnorderedList::Add relies on.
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
    // OrderedSearch moves the cursor even when it fails, possibly to null, so the old position is
    // put back on a miss.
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
    // A list with nodes must have a cursor here, since LinkAfter treats a null position as an
    // empty list and would replace both ends.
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
        // n drops only on equal items: in 5, 7, 5, looking for 5 with n = 2 stops at the third
        // node. The cursor is written on a hit alone, so a miss needs no restoring.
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
    // The links themselves are not circular: the last node's Next is null, which lets ForEach and
    // Clear end. Wrapping happens only here and in Prior, so with a non-empty list these return
    // true each time and a loop needs another way to stop.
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
    // The count comes from the inner list, as the stack's own m_count is not raised. The null
    // tests here and below cover a stack whose list has not been read yet.
    return m_list ? m_list->Count() : 0;
}

bool TStack::IsEmpty() const
{
    return !m_list || m_list->IsEmpty();
}

void TStack::SetOwnsItems(bool owns)
{
    m_ownsItems = owns;
    // The inner list frees the items by its own flag, so changing only the stack's flag would have
    // no effect.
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
    // The count is read anew on each pass, so items added by the callback are visited too. If the
    // callback deletes position i, the last item moves there and the walk passes it by.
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
    // The array is already empty when items are freed. The swap also gives away the storage, hence
    // the new reserve below; the capacity limit stays.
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

// Compares position i only with its neighbours, relying on the rest being in order. Putting 7 in
// the middle of 1, 3, 5 clears the flag, as 7 is greater than 5; equal neighbours pass. A cleared
// flag is not raised again here, even if the change happens to restore the order.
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
        // With capacity 10 and delta 5, the eleventh item raises the capacity to 15. The sum is
        // taken in 64 bits so that a large delta cannot overflow before it is cut to MaxCount.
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
    // Filling the gap with the last item avoids shifting: deleting position 2 of A, B, C, D gives
    // A, D, C. Deleting the last position makes no new neighbours, so the sorted flag can stand.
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
    // Reserves no more than ReserveLimit unless more items are already held: capacity 100000 with
    // 50 items reserves 4096. Since reserve does not shrink a vector, lowering the capacity frees
    // no memory.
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
        // Positions stop at MaxCount, so the sum stays within int. For key 30 in 10, 20, 30, 40
        // the middle is 2, then 3, which is returned. Among equal items the hit need not be the
        // first: in 20, 20, 20 it is position 2.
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

// Both positions must lie in 1 to Count. The sorted flag is left alone; Sort sets it itself after
// its last swap.
void TArray::Exchange(int i, int j)
{
    std::swap(m_items[size_t(i - 1)], m_items[size_t(j - 1)]);
}

void TArray::Sort()
{
    int gap = m_count;
    // Repeats passes at each gap until one makes no swap, then halves the gap: 10 items use gaps
    // 5, 2 and 1. The passes at gap 1 guarantee the final order. The compare function must be
    // consistent, because a pair that is Greater both ways round would be swapped forever.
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

// QByteArray copies the bytes, so the caller's data need not outlive the call.
TBucket::TBucket(uint16_t size, const void *data)
    : m_data(static_cast<const char *>(data), size)
{ }

void TBucket::GetData(void *buffer) const
{
    // The buffer must have room for Size() bytes, as no length is passed in.
    std::memcpy(buffer, m_data.constData(), size_t(m_data.size()));
}
