/*
 * Describes the register's inventory item record to the shared table code and supplies the table
 * object that code works on. InvtItmLayout ties table columns to byte positions in the 29-byte
 * record. The data module owns the table and puts the display words on its two flags; the program
 * object owns the module, builds it on the first CreateTableObject and takes it down in its
 * destructor.
 */
#include "programming/kwa3000_invt_itm.h"

#include "core/global_databases.h"
#include "platform/db/table.h"
#include "programming/kwa3000_ta_data_modules.h"
#include "registers/ecr_prg.h"

namespace kwa::prg {

namespace {

TableLayout InvtItmLayout()
{
    const QString number = QStringLiteral("Number");
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000InvtItm");
    l.recSize = 29;
    // A full block holds 65 × 29 = 1885 bytes, and the third item of block 2 gets number 65 + 3 =
    // 68.
    l.perBlock = 65;
    l.numberField = "Number";
    l.allocation = "Inventory Items";
    l.numberFromBlock = 1;
    l.fields = {Short(number), Alpha(QStringLiteral("Descriptor"), 12), Long(QStringLiteral("FCTR")),
        Alpha(QStringLiteral("Unit Desc"), 4), Money(QStringLiteral("Cost")), Alpha(QStringLiteral("Recipe Unit"), 4),
        Logical(QStringLiteral("Scale")), Logical(QStringLiteral("Actual Invt"))};
    l.indexes = {Primary({number}), SecondaryNoCase(QStringLiteral("Descriptor"))};
    // Offsets follow on without gaps: 12 + 3 + 4 + 5 + 4 + 1 = 29. A "Cost" of 12345 in the record
    // is 12.345 in the table.
    l.record = {{"Descriptor", 0, 12, Codec::Text}, {"FCTR", 12, 3, Codec::BcdS}, {"Unit Desc", 15, 4, Codec::Text},
        {"Cost", 19, 5, Codec::BcdS, 0, 1000.0}, {"Recipe Unit", 24, 4, Codec::Text}, {"Scale", 28, 1, Codec::Bit, 0},
        {"Actual Invt", 28, 1, Codec::Bit, 1}};
    l.maintForm = QStringLiteral("TFrmEcrPrgKwa3000InvtItmGrd");
    l.detailForm = QStringLiteral("TfrmEcrPrgKwa3000InvtItmFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000InvtItmQr");
    return l;
}

} // namespace

TdmEcrPrgKwa3000InvtItm::TdmEcrPrgKwa3000InvtItm(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_table(new kwa::db::Table(OpenEngineDatabase(program.DataBaseName()), program.PrgTableName(), this))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000InvtItm"));
    m_table->setObjectName(QStringLiteral("tblEcrPrgKwa3000InvtItm"));
    // Tied to the opened signal, so the words are set again at each opening.
    connect(m_table, &kwa::db::Table::opened, this, [this]() { InstallFieldTexts(*m_table); });
}

void TdmEcrPrgKwa3000InvtItm::InstallFieldTexts(kwa::db::Table &table)
{
    SetBooleanWords(table, QStringLiteral("Scale"), QStringLiteral("Scale"), QStringLiteral("Manual Entry"));
    SetBooleanWords(table, QStringLiteral("Actual Invt"), QStringLiteral("Entered"), QStringLiteral("Calculated"));
}

tEcrPrgKwa3000InvtItm::~tEcrPrgKwa3000InvtItm()
{
    // The base must let go of the table first: the reset deletes the module and, as its child, the
    // table.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

const TableLayout &tEcrPrgKwa3000InvtItm::Layout() const
{
    static const TableLayout layout = InvtItmLayout();
    return layout;
}

void tEcrPrgKwa3000InvtItm::CreateTableObject()
{
    // A repeated call hands over the same table again.
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000InvtItm>(*this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000InvtItm());
}

void RegisterKwa3000InvtItm()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000InvtItm::StaticClass());
}

} // namespace kwa::prg
