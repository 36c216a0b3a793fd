/*
 * Builds the data modules that hold the programs' table components, and lets the rest of the
 * program find the module made last of each kind. Each constructor has Component create its tables
 * on the program's table, with the module as parent, and then records the module in the static
 * pointer that the matching dmEcrPrg function returns. The destructors need no code of their own,
 * since Qt deletes the child tables and the guarded pointers reset themselves.
 */
#include "programming/kwa3000_data_modules.h"

#include "core/global_databases.h"
#include "platform/db/table.h"
#include "programming/kwa3000_card_reader.h"
#include "programming/kwa3000_condiment_tables.h"
#include "programming/kwa3000_rs232_config.h"
#include "registers/ecr_prg.h"

#include <QPointer>

namespace kwa::prg {

using kwa::db::Table;

namespace {

// Each module type gets its own pointer, as a function template's static is separate per M. It is
// returned by reference so that the constructors can assign to it. A second module replaces the
// first, and if the second is then freed the result is null, not the first.
template<class M> QPointer<M> &Last()
{
    static QPointer<M> module;
    return module;
}

// A table component of a module on the program's table, named, with its
// display texts put on it each time it opens.
Table *Component(QObject *module, tEcrPrg &program, const char *name, void (*texts)(Table &))
{
    auto *table = new Table(OpenEngineDatabase(program.DataBaseName()), program.PrgTableName(), module);
    table->setObjectName(QLatin1String(name));
    // The module is the connection's context, so the connection ends with it. The raw table
    // pointer in the lambda is the sender itself, and so valid whenever the signal fires.
    if (texts)
        QObject::connect(table, &Table::opened, module, [table, texts]() { texts(*table); });
    return table;
}

} // namespace

TdmEcrPrgKwa3000::TdmEcrPrgKwa3000(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_rptDesc(Component(this, program, "tblEcrPrgKwa3000RptDesc", nullptr))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000"));
    Last<TdmEcrPrgKwa3000>() = this;
}

TdmEcrPrgKwa3000::~TdmEcrPrgKwa3000() = default;

TdmEcrPrgKwa3000RS232Config::TdmEcrPrgKwa3000RS232Config(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_config(Component(this, program, "tblEcrPrgKwa3000RS232Config", InstallRS232Texts))
    , m_config305(Component(this, program, "tblEcrPrgKwa3000RS232Config305", InstallRS232Texts))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000RS232Config"));
    Last<TdmEcrPrgKwa3000RS232Config>() = this;
}

TdmEcrPrgKwa3000RS232Config::~TdmEcrPrgKwa3000RS232Config() = default;

TdmEcrPrgKwa3000CrdRdr::TdmEcrPrgKwa3000CrdRdr(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_table(Component(this, program, "tblEcrPrgKwa3000CardReader", InstallCardReaderTexts))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000CrdRdr"));
    Last<TdmEcrPrgKwa3000CrdRdr>() = this;
}

TdmEcrPrgKwa3000CrdRdr::~TdmEcrPrgKwa3000CrdRdr() = default;

TdmEcrPrgKwa3000CondTables::TdmEcrPrgKwa3000CondTables(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_table(Component(this, program, "tblEcrPrgKwa3000CondimentTables", InstallCondimentTableTexts))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000CondTables"));
    Last<TdmEcrPrgKwa3000CondTables>() = this;
}

TdmEcrPrgKwa3000CondTables::~TdmEcrPrgKwa3000CondTables() = default;

TdmEcrPrgKwa3000 *dmEcrPrgKwa3000()
{
    return Last<TdmEcrPrgKwa3000>();
}

TdmEcrPrgKwa3000RS232Config *dmEcrPrgKwa3000RS232Config()
{
    return Last<TdmEcrPrgKwa3000RS232Config>();
}

TdmEcrPrgKwa3000CrdRdr *dmEcrPrgKwa3000CrdRdr()
{
    return Last<TdmEcrPrgKwa3000CrdRdr>();
}

TdmEcrPrgKwa3000CondTables *dmEcrPrgKwa3000CondTables()
{
    return Last<TdmEcrPrgKwa3000CondTables>();
}

} // namespace kwa::prg
