/*
 * Keeps the tree of install objects in a fixed order and walks it to install them. A child joins
 * through TInstallObject::SetContainer, which has the parent's AddObject place it by registered
 * type and then order; Renumber afterwards closes gaps. Process wraps Install with handlers and
 * information events, and the base Install calls Process on the children in list order, so the two
 * recurse down the tree. A list shared by all containers lets a dying one tell the others to drop
 * their pointers to it. The host, the record key and the compressor are likewise single instances
 * for the whole program.
 */
#include "installer/install_container.h"

#include "installer/engine_routines.h"
#include "installer/install_container_parts.h"
#include "installer/install_file.h"
#include "installer/net_install_location.h"
#include "installer/path_specifiers.h"

namespace kwa::installer {

namespace {

// A function-local static is built on first use, so a container constructed during static
// initialisation still finds the list ready.
QList<TInstallContainer *> &containerList()
{
    static QList<TInstallContainer *> list;
    return list;
}

TInstallHost *&hostSlot()
{
    static TInstallHost *host = nullptr;
    return host;
}

QString &recordKeySlot()
{
    static QString key;
    return key;
}

} // namespace

void SetInstallHost(TInstallHost *host)
{
    hostSlot() = host;
}

TInstallHost *InstallHost()
{
    return hostSlot();
}

void SetInstallRecordKey(const QString &key)
{
    recordKeySlot() = key;
}

QString InstallRecordKey()
{
    return recordKeySlot();
}

TBmwlCompress &SharedCompressor()
{
    static TBmwlCompress compressor;
    return compressor;
}

// This is the live list: a caller that creates or destroys containers while looping must loop over
// a copy.
const QList<TInstallContainer *> &AllInstallContainers()
{
    return containerList();
}

// --- TInstallContainer ---------------------------------------------------------

TInstallContainer::TInstallContainer(QObject *owner) : QObject(owner)
{
    containerList().append(this);
    if (owner && !dynamic_cast<TInstallContainer *>(owner))
        EnsureStandardSpecifiers(owner);
}

TInstallContainer::~TInstallContainer()
{
    // Leaving the list first keeps the broadcast below from calling back into this half-destroyed
    // object. The copy and the repeated membership test allow for a ForgetObject override that
    // destroys further containers.
    containerList().removeAll(this);
    const QList<TInstallContainer *> others = containerList();
    for (TInstallContainer *c : others) {
        if (containerList().contains(c))
            c->ForgetObject(this);
    }
    // Children whose container this was are now without one.
    for (TInstallContainer *child : QList<TInstallContainer *>(m_children)) {
        if (auto *o = dynamic_cast<TInstallObject *>(child); o && o->Container() == this)
            o->ForgetObject(this);
    }
}

int TInstallContainer::FileContainerCount() const
{
    return ChildCount<TFileContainer>();
}

TFileContainer *TInstallContainer::FileContainers(int index) const
{
    // The index counts only children that are TFileContainer or derived from it, not positions in
    // the whole child list.
    if (index < 0 || index >= FileContainerCount())
        throw IEInstallContainer(QStringLiteral("Tried to reference a helper component in the following component: "
                                                "%s. The following index was used: %d"),
            {Name(), QString::number(index)});
    return Comp<TFileContainer>(index);
}

TInstallContainer *TInstallContainer::Child(int index) const
{
    if (index < 0 || index >= m_children.size())
        throw IEInstallContainer(QStringLiteral("Tried to reference a helper component in the following component: "
                                                "%s. The following index was used: %d"),
            {Name(), QString::number(index)});
    return m_children[index];
}

void TInstallContainer::SetDestDir(const QString &value)
{
    m_destDir = value;
}

void TInstallContainer::SetDestDirType(TCustomPathSpecifier *value)
{
    m_destDirType = value;
    if (value && !m_loading)
        value->Validate(this);
}

// Called from the base destructor, obj has already lost its derived part and the cast yields null,
// so the membership test is what finds it then.
void TInstallContainer::ForgetObject(TInstallContainer *obj)
{
    if (dynamic_cast<TInstallObject *>(obj) || m_children.contains(obj))
        RemoveObject(obj);
}

void TInstallContainer::PushStatusMessage(const QString &text)
{
    // The parameter lives on the stack, so a receiver must copy the text rather than keep the
    // pointer.
    TMessageParameter param;
    param.Text = text;
    SendInformationEvent(this, iePushStatus, &param);
}

void TInstallContainer::PopStatusMessage()
{
    SendInformationEvent(this, iePopStatus, nullptr);
}

void TInstallContainer::DoInformationEventControl(TInstallContainer *, int, TEventParam *) {}

void TInstallContainer::InformationEvent(TInstallContainer *, int, TEventParam *) {}

QString TInstallContainer::DestinationPath()
{
    return joinSpecifier(m_destDirType, this, m_destDir);
}

// A class used as a child must override this. AddObject asks for the type before inserting, so a
// class without one is refused and the list stays unchanged.
int TInstallContainer::RegisteredType() const
{
    throw IEInstallContainer(QStringLiteral("Class must declare a registered type"));
}

void TInstallContainer::AddObject(TInstallContainer *obj)
{
    if (!obj)
        throw IEInstallContainer(QStringLiteral("Cannot add a blank base helper component to %s"), {Name()});
    // Walks from this container up to the root; meeting obj on the way would make it its own
    // ancestor and the recursive walks endless.
    for (TInstallContainer *c = this; c; c = c->ContainerObject()) {
        if (c == obj)
            throw IEInstallContainer(QStringLiteral("Circular reference"));
    }
    if (m_children.contains(obj))
        return;
    const int type = obj->RegisteredType();
    const bool isBDE = obj->ClassName().compare(QStringLiteral("TInstallBDE"), Qt::CaseInsensitive) == 0;
    // The database engine set stays first: nothing is placed before it.
    qsizetype start = 0;
    while (!isBDE && start < m_children.size()
        && m_children[start]->ClassName().compare(QStringLiteral("TInstallBDE"), Qt::CaseInsensitive) == 0)
        ++start;
    qsizetype index = m_children.size();
    for (qsizetype i = start; i < m_children.size(); ++i) {
        const TInstallContainer *child = m_children[i];
        const int childType = child->RegisteredType();
        // Order -1 means no wish and puts obj after the others of its type. Otherwise it goes
        // before the first sibling whose order is equal or higher: with siblings 0, 1, 2, a new
        // object of order 1 lands second and Renumber makes the old 1 and 2 into 2 and 3.
        if (childType > type || (childType == type && obj->m_order != -1 && child->m_order >= obj->m_order)) {
            index = i;
            break;
        }
    }
    if (isBDE)
        index = 0;
    m_children.insert(index, obj);
    if (!m_loading)
        Renumber();
}

void TInstallContainer::RemoveObject(TInstallContainer *obj)
{
    if (m_children.removeAll(obj) > 0 && !m_loading)
        Renumber();
}

// Numbers restart at 0 whenever the type changes, so an order is a position among neighbours of
// the same type, not in the whole list.
void TInstallContainer::Renumber()
{
    int counter = 0;
    int previous = 0;
    bool first = true;
    for (TInstallContainer *child : m_children) {
        const int type = child->RegisteredType();
        if (first || type != previous)
            counter = 0;
        child->m_order = counter++;
        previous = type;
        first = false;
    }
}

void TInstallContainer::SetOrder(int order)
{
    if (m_loading || order == m_order) {
        m_order = order;
        return;
    }
    TInstallContainer *container = ContainerObject();
    if (!container) {
        m_order = order;
        return;
    }
    // Removing first closes the gap, so the order means the final position. Moving A to 1 in A0,
    // B1, C2 leaves B0, C1, then inserts A before C, giving B0, A1, C2.
    container->RemoveObject(this);
    m_order = order;
    container->AddObject(this);
}

// itAlways excludes the other types, and the newer choice wins. With bits 1, 2, 4, 8, 16 in enum
// order, going from 2 to 10 (2 and always) gives 8, while going from 8 to 10 gives 2. An empty set
// becomes always.
void TInstallContainer::SetInstallTypes(TInstallTypes types)
{
    const TInstallTypes always = InstallTypeBit(itAlways);
    if (types == 0)
        m_installTypes = always;
    else if ((types & always) && !(m_installTypes & always))
        m_installTypes = always;
    else if ((types & always) && (types & ~always))
        m_installTypes = types & ~always;
    else
        m_installTypes = types;
}

bool TInstallContainer::WillBeInstalled() const
{
    // A custom or always run takes every included object. In a compact run (bit 4), an object with
    // types 3 (full and default) is left out.
    return Include
        && (m_currentInstallType == itAlways || m_currentInstallType == itCustom
            || (m_installTypes & InstallTypeBit(itAlways)) || (m_installTypes & InstallTypeBit(m_currentInstallType)));
}

void TInstallContainer::Process()
{
    try {
        if (OnBeforeProcess)
            OnBeforeProcess(this);
        SendInformationEvent(this, ieProcessBegins, nullptr);
        // This return, the one below and an abort all skip ieProcessEnds and OnAfterProcess, so a
        // receiver cannot count on a closing event for each ieProcessBegins.
        if (!Include)
            return;
        if (OnPreInstall)
            OnPreInstall(this);
        SendInformationEvent(this, ieAboutToInstall, nullptr);
        if (!WillBeInstalled())
            return;
        Install();
        m_installed = true;
        if (TInstallHost *host = InstallHost())
            WriteUninstallInfo(UninstallKeyBase + host->ProductName());
        if (OnAfterProcess)
            OnAfterProcess(this);
        SendInformationEvent(this, ieProcessEnds, nullptr);
    } catch (const EAbort &) {
        // Ends this object's processing only.
    }
}

void TInstallContainer::Install()
{
    m_installed = true;
    // Handlers may change the tree during the walk: a child removed meanwhile is skipped, and one
    // added meanwhile is not processed in this pass.
    const QList<TInstallContainer *> children = m_children;
    for (TInstallContainer *child : children) {
        if (m_children.contains(child) && child->ProcessedByContainer())
            child->Process();
    }
}

void TInstallContainer::SetCurrentInstallType(TInstallType type)
{
    for (TInstallContainer *child : m_children)
        child->SetCurrentInstallType(type);
    m_currentInstallType = type;
}

void TInstallContainer::SendInformationEvent(TInstallContainer *sender, int code, TEventParam *param)
{
    const QList<TInstallContainer *> children = m_children;
    for (TInstallContainer *child : children) {
        // Only direct children of type 9000 hear the event; it is not passed up or down the tree.
        if (m_children.contains(child) && child->RegisteredType() == 9000)
            child->InformationEvent(sender, code, param);
    }
}

// --- TInstallObject --------------------------------------------------------------

TInstallObject::TInstallObject(QObject *owner) : TInstallContainer(owner) {}

TInstallObject::~TInstallObject()
{
    // This must happen here, while the object still has its own type; the parent drops it from the
    // list before asking the remaining children for theirs.
    if (m_container) {
        m_container->RemoveObject(this);
        m_container = nullptr;
    }
}

void TInstallObject::SetContainer(TInstallContainer *value)
{
    if (value == m_container)
        return;
    // AddObject may throw, on a circular reference for example, so it runs before anything changes
    // and a failure leaves the object in its old container.
    if (value)
        value->AddObject(this);
    TInstallContainer *old = m_container;
    m_container = value;
    if (old)
        old->RemoveObject(this);
    // While loading, the stored destination must survive; the code below would replace it with the
    // container's folder.
    if (m_loading)
        return;
    if (value) {
        try {
            m_destDirType = FindStandard<TpsContainerDestDir>();
        } catch (const IEPathSpecifierList &) {
            m_destDirType = nullptr;
        }
        m_destDir.clear();
    } else if (dynamic_cast<TpsContainerDestDir *>(m_destDirType)) {
        m_destDirType = nullptr;
    }
}

void TInstallObject::ForgetObject(TInstallContainer *obj)
{
    TInstallContainer::ForgetObject(obj);
    // The container is already being destroyed, so the pointer is just cleared. A destination
    // relative to that container has lost its base and goes too.
    if (obj == m_container) {
        m_container = nullptr;
        if (dynamic_cast<TpsContainerDestDir *>(m_destDirType))
            m_destDirType = nullptr;
    }
}

void TInstallObject::SetInstallTypes(TInstallTypes types)
{
    TInstallContainer::SetInstallTypes(types);
}

} // namespace kwa::installer
