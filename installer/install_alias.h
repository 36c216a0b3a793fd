#pragma once

#include "installer/install_container.h"

#include <QStringList>

#include <functional>

// One alias of the database engine, made when its container is processed: a
// name, a driver and its parameters (for a Paradox alias its folder, usually
// "Path:%c", the folder of the group that holds the alias). It is written into
// the engine configuration (platform/dbconfig) at once, and its name is
// recorded for the uninstaller.
namespace kwa::installer {

enum TAliasOptions { aoRaiseExceptions = 1, aoRaiseOnDuplicate = 2 };
using AliasOptionSet = unsigned;

class TCustomInstallAlias : public TInstallObject
{
public:
    using AliasExistsEvent = std::function<void(TCustomInstallAlias *sender, TCustomInstallAlias *alias,
        const QString &path, const QStringList &parameters)>;
    using ContinueEvent = std::function<void(TCustomInstallAlias *sender, bool &cont)>;

    explicit TCustomInstallAlias(QObject *owner = nullptr);
    ~TCustomInstallAlias() override;
    QString ClassName() const override { return QStringLiteral("TCustomInstallAlias"); }
    int RegisteredType() const override { return 3000; }

    void SetContainer(TInstallContainer *value) override;
    void Install() override;
    void WriteUninstallInfo(const QString &key) override;
    // Drops the empty lines, then copies.
    virtual void SetParams(const QStringList &lines);
    const QStringList &Params() const { return m_params; }

    QString AliasName = QStringLiteral("NewAlias");
    QString Driver = QStringLiteral("DBase");
    AliasOptionSet Options = aoRaiseExceptions;
    bool ReplaceExisting = false;
    AliasExistsEvent OnAliasExists;
    ContinueEvent OnCannotOpenBDE;

private:
    QStringList m_params {QStringLiteral("Path:ChangeThis")};
};

class TInstallAlias : public TCustomInstallAlias
{
public:
    using TCustomInstallAlias::TCustomInstallAlias;
    QString ClassName() const override { return QStringLiteral("TInstallAlias"); }
};

// Every alias object alive.
const QList<TCustomInstallAlias *> &InstallAliasList();

} // namespace kwa::installer
