/*
 * Answers ancestry questions and makes blank instances by following the links between class
 * references, a chain that ends at the root class, whose parent is null.
 */
#include "core/object.h"

TClassRef::TClassRef(const char *name, const TClassRef *parent, Factory factory)
    : m_name(QString::fromLatin1(name))
    , m_parent(parent)
    , m_factory(factory)
{ }

bool TClassRef::InheritsFrom(const TClassRef &other) const
{
    for (const TClassRef *c = this; c; c = c->m_parent) {
        // Comparing addresses is enough, since each class has one reference.
        if (c == &other)
            return true;
    }
    return false;
}

std::unique_ptr<TObject> TClassRef::CreateBlank() const
{
    return std::unique_ptr<TObject>(m_factory ? m_factory() : nullptr);
}

TObject::~TObject() = default;

const TClassRef &TObject::StaticClass()
{
    static const TClassRef ref("TObject", nullptr, nullptr);
    return ref;
}
