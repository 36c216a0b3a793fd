#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The register's 300 function keys (program code 4) and the 252 key
// definitions the editors work from.
//
// Table "EcrPrgKwa3000FnctKys": KeyNumber (0-299, primary), KeyType (the
// key's pattern, 0 for a key not in use), Mgr, Descriptor (12), Flag1 (option
// bits) and Params (24 bytes of parameters, laid out per pattern).
//
// Record, 27 bytes, one per key in key number order, 70 to a block (so a
// record's place gives its key number): byte 0 the type, bit 0 of byte 1
// Mgr (the other bits sent 0 and dropped on receipt), byte 2 Flag1. A
// descriptor type (1, 2, 3, 5-9, 12-14) then has the descriptor in bytes
// 3-14 (the program text codec) and the first 12 parameter bytes in 15-26;
// every other type has the 24 parameter bytes in 3-26 and no descriptor: its
// Descriptor column holds the key number ("Table LU n" for type 11, n the key
// number - 156). Types above 14 follow the second rule both ways, so their
// bytes come back from the register and go out to it unchanged.
//
// Everything runs on the program's one thread.
namespace kwa::prg {

// One named register function: the key number, its pattern (which editor
// edits it) and its title.
struct FunctionKeyDef
{
    int keyNumber = 0;
    int pattern = 0;
    QString title;
};

// The 252 definitions, by pattern as the register's manual lists them.
const QList<FunctionKeyDef> &FunctionKeyDefinitions();
// The definition of a key number; null for the 48 numbers without one.
const FunctionKeyDef *FunctionKeyDefinition(int keyNumber);
// The title of a key number; empty when it has no definition.
QString FunctionKeyTitle(int keyNumber);
// True for the key types whose record carries a descriptor.
bool IsDescriptorKeyType(int keyType);

constexpr int FunctionKeyCount = 300;
constexpr int FunctionKeyParamBytes = 24;
// A descriptor type's parameter bytes that reach the register.
constexpr int FunctionKeyDescriptorParamBytes = 12;

// What the bytes of a key's record mean, per key type (the pattern of its
// editor): bits of Flag1 or of a parameter byte, packed BCD numbers and list
// indexes in Params. The key editors lay out their controls by it and judge
// what is typed by it (FunctionKeyParamRule in field_rules.h); the stored
// bytes go back to the register as they came.
struct FunctionKeyParam
{
    enum class Kind
    {
        Bit, // a bit of Flag1 (byte < 0) or of Params byte `byte`
        Number, // a packed BCD number in Params
        Choice, // a list's item index in a bit of Flag1 or a BCD byte of Params
    };
    Kind kind;
    const char *name; // the editor's control
    const char *caption;
    int byte = -1; // Params byte, -1 for Flag1
    int bit = 0;
    int length = 0; // BCD bytes
    bool isSigned = false;
    int decimals = 0;
    // The largest value a Number takes when it is less than its digits'
    // largest (0: the digits').
    double most = 0;
    QStringList items = {};

    // The number's name in messages: the caption without its colon
    // ("Fixed Percent").
    QString FieldName() const;
    // The number's value in the bytes (stored / 10^decimals).
    double ValueIn(const QByteArray &params) const;
};

// The parameters of a key type (none for a type without an editor of its
// own, or one whose editor lays them out itself, Table Look Up).
const QList<FunctionKeyParam> &FunctionKeyParams(int keyType);

class tEcrPrgKwa3000FnctKys : public TLayoutPrg<::tEcrPrgKwa3000FnctKys>
{
    KWA_OBJECT(tEcrPrgKwa3000FnctKys, TLayoutPrg<::tEcrPrgKwa3000FnctKys>)

public:
    explicit tEcrPrgKwa3000FnctKys(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    const TableLayout &Layout() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
};

// One key definition as a component of the data module. Maintain fires
// OnMaintain with the key (nothing when none is set).
class TFunctionKey : public QObject
{
    Q_OBJECT

public:
    explicit TFunctionKey(QObject *owner = nullptr);

    QString Title;
    int KeyNumber = 0;
    int Pattern = 0;
    std::function<void(TFunctionKey &sender)> OnMaintain;

    void Maintain();
};

class TdmEcrPrgKwa3000FnctKys;
// Opens the editor of a key's pattern (1 to 14) over the module's KeyTable
// and KeySource; the window library registers it.
using TFunctionKeyEditorOpener = std::function<void(TdmEcrPrgKwa3000FnctKys &module, TFunctionKey &key)>;
void SetFunctionKeyEditorOpener(TFunctionKeyEditorOpener opener);

// The key definitions as components (children of the module, one per
// definition, in the order of FunctionKeyDefinitions), each maintained
// through Key000Maintain. The pick list fills in the program whose table is
// edited (OwnerPrg), the open table (KeyTable) and the data source bound to
// it (KeySource) before a key is maintained.
class TdmEcrPrgKwa3000FnctKys : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000FnctKys(QObject *owner = nullptr);

    tEcrPrg *OwnerPrg = nullptr;
    kwa::db::Table *KeyTable = nullptr;
    QPointer<QObject> KeySource;

    const QList<TFunctionKey *> &Keys() const { return m_keys; }

    // Opens the editor of the key's pattern; "Unsupported Pattern" for a
    // pattern outside 1 to 14.
    void Key000Maintain(TFunctionKey &sender);

private:
    QList<TFunctionKey *> m_keys;
};

void RegisterKwa3000FnctKys();

} // namespace kwa::prg
