#pragma once

#include "platform/db/database.h"
#include "tests/platform/db/engines.h"

#include <QString>

// A report fixture with its data folders on a database server: the test's
// throwaway server, or, in a PC process a test started (KWA_PC_DATABASE set),
// the database that test gave it.
template<class Base> class OnServer : public Base
{
protected:
    void SetUp() override
    {
        if (isPc()) {
            login.alias = QStringLiteral("SHOPDATA");
            login.server = qEnvironmentVariable("KWA_PC_SERVER");
            login.database = qEnvironmentVariable("KWA_PC_DATABASE");
            login.user = qEnvironmentVariable("KWA_PC_USER");
            kwa::db::Database::mapServerRoot(this->root.path(), login);
        } else {
            KWA_USE_ENGINE(scope, EngineKind::PostgreSQL, this->root.path());
            login = scope.login;
        }
        Base::SetUp();
    }
    void TearDown() override
    {
        Base::TearDown();
        if (isPc())
            kwa::db::Database::unmapServerRoot(this->root.path());
    }
    static bool isPc() { return qEnvironmentVariableIsSet("KWA_PC_DATABASE"); }

    EngineScope scope;
    kwa::db::ServerLogin login;
};
