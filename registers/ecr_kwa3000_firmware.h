#pragma once

#include "registers/ecr_kwa3000.h"

#include <QString>

// The firmware versions of the Kwa 3000: a machine's driver is an object of
// one of these leaf classes, chosen by the user from the "ROM Version" list
// (tEcrKwa3000::GetModel). Create adds exactly the program and report objects
// of that firmware, in the register's order, owned by the driver; the parts
// of report chains are not listed (their heads create them while reading).
//
// RomName is data: its first four characters are the version number (d.dd),
// which the data accessors read as a number, and report forms compare whole
// texts.
#define KWA3000_FIRMWARE_CLASS(Class)                                                                        \
    class Class : public tEcrKwa3000                                                                         \
    {                                                                                                        \
        KWA_OBJECT(Class, tEcrKwa3000)                                                                       \
                                                                                                             \
    public:                                                                                                  \
        void Create(TObject *owner) override;                                                                \
        QString RomName() const override;                                                                    \
        /* A leaf of the model tree: chooses itself. */                                                      \
        void GetModel(tEcr *&chosen) override;                                                               \
                                                                                                             \
    protected:                                                                                               \
        Class() = default;                                                                                   \
    };

KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0061)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0077)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0101)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0218)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0219)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0220)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0221)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0222)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0223)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0224)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0225)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0226)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0302)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0303)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0304)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0305)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0402)
KWA3000_FIRMWARE_CLASS(tEcrKwa3000V0403)

// The eighteen classes, oldest firmware first (the order of the "ROM Version"
// list before sorting).
QList<const TClassRef *> Kwa3000FirmwareClasses();

// Registers the eighteen classes with the driver body procedures; later calls
// do nothing. (RegisterEcrKwa3000Classes registers them with everything they
// need.)
void RegisterKwa3000FirmwareClasses();
