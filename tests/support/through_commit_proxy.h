#pragma once

// A fixture whose data folders (at or below its root) are on the throwaway
// server, reached through a proxy that can lose a COMMIT or its answer
// (commit_proxy.h); the bound of waiting for an answer is shortened to a
// second. Base has the root (a TempRoot named root); its own SetUp keeps its
// engine scope on SQLite, which leaves this mapping alone.

#include "platform/db/database.h"
#include "tests/platform/db/engines.h"
#include "tests/support/commit_proxy.h"

#include <memory>

#include <gtest/gtest.h>

template<class Base> class ThroughCommitProxy : public Base
{
protected:
    void SetUp() override
    {
        KWA_USE_ENGINE(serverScope, EngineKind::PostgreSQL, this->root.path());
        proxy = std::make_unique<CommitProxy>(this->root.makeDir(QStringLiteral("proxy")), serverScope.login.server);
        ASSERT_TRUE(proxy->listening());
        kwa::db::ServerLogin login = serverScope.login;
        login.server = this->root.path() + QStringLiteral("/proxy");
        login.answerWaitMs = 1000;
        kwa::db::Database::mapServerRoot(this->root.path(), login);
        Base::SetUp();
    }

    EngineScope serverScope;
    std::unique_ptr<CommitProxy> proxy;
};
