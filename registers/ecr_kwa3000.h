#pragma once

#include "registers/ecr.h"

#include <QString>

#include <cstdint>

// The register's memory allocation as the memory allocation table last
// delivered it: the table's fields 1 to 22, in table order and under the
// table's field names. The link refreshes it at every logon (CopyToEcr of the
// memory allocation program), and takes the allocation a session sent once
// the register accepted it; table classes whose record layout depends on the
// register's allocation read it. All zero / false / empty until then.
struct TMemAllocCopy
{
    QString RomVersion; //  1 "Rom Version"
    int16_t PLU = 0; //  2 "PLU"
    int16_t PriceSchedule = 0; //  3 "Price Schedule"
    int16_t CondimentTable = 0; //  4 "Condiment Table"
    int16_t CondimentChain = 0; //  5 "Condiment Chain"
    int16_t Coupon = 0; //  6 "Coupon"
    int16_t Employee = 0; //  7 "Employee"
    int16_t Cashier = 0; //  8 "Cashier"
    int16_t ShiftInDay = 0; //  9 "Shift in Day"
    int16_t TimePeriod = 0; // 10 "Time Period"
    int16_t ProdMixGroup = 0; // 11 "Prod Mix Group"
    bool ProductProjections = false; // 12 "Product Projections"
    int16_t ItemTrans = 0; // 13 "Item Trans"
    int16_t OrderTrack = 0; // 14 "Order Track"
    int16_t ElectronicJournal = 0; // 15 "Electronic Journal"
    int16_t InventoryRecipe = 0; // 16 "Inventory Recipe"
    int16_t InventoryItems = 0; // 17 "Inventory Items"
    int16_t CreditTracking = 0; // 18 "Credit Tracking"
    int16_t DiscountCatagory = 0; // 19 "Discount Catagory"
    bool ProtectedPrePoll = false; // 20 "Protected Pre-Poll"
    bool Logo = false; // 21 "Logo"
    int16_t SpecItmStock = 0; // 22 "Spec Itm Stock"
    // Bytes of the register's record the copy was read from (the logon's
    // receive); 0 when the copy was not read so. A field the record of that
    // length holds in every layout it may be read in (MemAllocRecordHolds)
    // is the register's own count, a 0 included.
    int RecordLength = 0;

    bool operator==(const TMemAllocCopy &) const = default;
};

// The model level of the Kwa 3000: what every 3000 register has in common.
// Its drivers are always objects of the firmware classes
// (ecr_kwa3000_firmware.h), which add the program and report objects; the
// model class itself has none and is listed only in the "Model" chooser.
class tEcrKwa3000 : public tEcrKwa
{
    KWA_OBJECT(tEcrKwa3000, tEcrKwa)

public:
    // The register's memory allocation as the link last read it.
    TMemAllocCopy MemAllocCopy;

    // "3000".
    QString ModelName() const override;
    // The eighteen firmware classes, oldest first.
    QList<const TClassRef *> GetModelClasses() const override;
    // A new "TdmCommKwa" link module with the given Qt owner, made through the
    // link module registry (null while the link layer has registered none).
    QObject *MakeCommModule(QObject *owner) override;
    // The "ROM Version" chooser (SelectModel level 2).
    void GetModel(tEcr *&chosen) override;
    // The data accessors' maps of the 3000 line and its financial poll,
    // read from the five part tables under the poll ids after the given one.
    void GetPLUPrgFields(TPLUPrgFields &map) const override;
    void GetPLURptFields(TPLURptFields &map) const override;
    void GetFnclRptFields(TFnclRptFields &map) const override;
    void GetGroupPrgFields(TGroupPrgFields &map) const override;
    void GetGroupRptFields(TGroupRptFields &map) const override;
    void GetEmplPrgFields(TEmplPrgFields &map) const override;
    void GetEmplRptFields(TEmplRptFields &map) const override;
    void GetFnclPoll(QStringList &lines, const QString &pollId) const override;

protected:
    tEcrKwa3000() = default;
};

// Registers the Kwa 3000 model, its firmware classes and every program and
// report class they create (the driver, program and report bases and the
// memory allocation classes included), so that stored machines, actions and
// poll rows find them by name. Run once at start-up; later calls do nothing.
void RegisterEcrKwa3000Classes();
