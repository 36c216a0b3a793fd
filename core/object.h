#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TObject;

// A class reference: the run-time identity of a class derived from TObject.
//
// Every such class owns exactly one TClassRef, reached through its static
// StaticClass() and, on an instance, through the virtual ClassType(). A class
// reference carries
//   - the class name, exactly as the class is spelled (class names are data:
//     object records and tables name classes by this text);
//   - a link to the parent class's reference, so that "is an instance of this
//     class or of a descendant" is a walk up the chain (InheritsFrom);
//   - a factory that makes a blank instance of exactly that class (all fields
//     zero, empty or none), used by the object-record reader; abstract classes
//     have none.
//
// A class declares itself with KWA_OBJECT(Class, Parent) (creatable; needs a
// default constructor, which may be private or protected) or
// KWA_ABSTRACT_OBJECT(Class, Parent), placed first in the class body (it
// leaves the access at private).
class TClassRef
{
public:
    using Factory = TObject *(*)();

    TClassRef(const char *name, const TClassRef *parent, Factory factory);
    TClassRef(const TClassRef &) = delete;
    TClassRef &operator=(const TClassRef &) = delete;

    const QString &Name() const { return m_name; }
    const TClassRef *Parent() const { return m_parent; }
    // True when this class is `other` or one of its descendants.
    bool InheritsFrom(const TClassRef &other) const;
    bool CanCreate() const { return m_factory != nullptr; }
    // A blank instance of exactly this class; null for an abstract class.
    std::unique_ptr<TObject> CreateBlank() const;

private:
    QString m_name;
    const TClassRef *m_parent;
    Factory m_factory;
};

#define KWA_OBJECT_IMPL(Class, Parent, FactoryExpr)                                                          \
public:                                                                                                      \
    static const TClassRef &StaticClass()                                                                    \
    {                                                                                                        \
        static const TClassRef ref(#Class, &Parent::StaticClass(), FactoryExpr);                             \
        return ref;                                                                                          \
    }                                                                                                        \
    const TClassRef &ClassType() const override                                                              \
    {                                                                                                        \
        return StaticClass();                                                                                \
    }                                                                                                        \
                                                                                                             \
private:

#define KWA_OBJECT(Class, Parent) KWA_OBJECT_IMPL(Class, Parent, []() -> TObject * { return new Class(); })
#define KWA_ABSTRACT_OBJECT(Class, Parent) KWA_OBJECT_IMPL(Class, Parent, nullptr)

// The root of every streamable class and of every item a container holds.
class TObject
{
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject();

    static const TClassRef &StaticClass();
    virtual const TClassRef &ClassType() const { return StaticClass(); }

    QString ClassName() const { return ClassType().Name(); }
    bool InheritsFrom(const TClassRef &cls) const { return ClassType().InheritsFrom(cls); }
    template<class T> bool Is() const { return ClassType().InheritsFrom(T::StaticClass()); }
};

// A compare function: 0 when a equals b, 1 when a is less than b, 2 when a is
// greater than b. Functions given to containers that are ever stored must be
// registered by name (RegisterCompareFunc), since a stored container keeps the
// name, never the function.
using TCompareFunc = uint8_t (*)(const TObject *a, const TObject *b);

namespace CompareResult {
constexpr uint8_t Equal = 0;
constexpr uint8_t Less = 1;
constexpr uint8_t Greater = 2;
} // namespace CompareResult
