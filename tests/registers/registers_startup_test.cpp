/*
 * Checks that one registration call makes register, program and report classes findable by their
 * stored names, and lets the link module be created from its name.
 */
#include "registers/registers_startup.h"

#include "core/object_record.h"
#include "registers/ecr.h"
#include "registers/form_factories.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

TEST(RegistersStartup, StoredClassNamesAndTheLinkModuleAreFoundAfterStartUp)
{
    RegisterRegisterClasses();
    RegisterRegisterClasses(); // a second call changes nothing

    // Comparing the found class's own name also catches a lookup that answers a different class.
    for (const char *name : {"tEcrKwa3000V0061", "tEcrKwa3000V0403", "tEcrPrgKwa3000PLU",
             "tEcrPrgKwa3000MemAllocV402", "tEcrRptKwa3000Financial", "tEcrRptKwa3000TimeKeepingZ3"})
        EXPECT_EQ(StreamableClassByName(QString::fromLatin1(name)).Name(), QString::fromLatin1(name)) << name;

    std::unique_ptr<QObject> module(CreateCommModule(QStringLiteral("TdmCommKwa"), nullptr));
    EXPECT_NE(module, nullptr);
}
