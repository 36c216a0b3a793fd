/*
 * Registers itself as the install host while it exists, so code that asks for the host gets this
 * object. It answers from public fields a test can change between calls, and stores the reboot
 * wish and the unfinished files reported to it.
 */
#pragma once

#include "installer/install_container.h"

#include <QStringList>

// A stand-in for the install run's root object: a file container that serves
// the tree as the install does, with settings a test can change.
class TestInstall : public kwa::installer::TFileContainer, public kwa::installer::TInstallHost
{
public:
    // The object constructed last becomes the host.
    explicit TestInstall(QObject *owner) : TFileContainer(owner) { kwa::installer::SetInstallHost(this); }
    ~TestInstall() override
    {
        // A newer host may have taken over, so just its own registration is withdrawn; leaving it
        // would keep a pointer to a destroyed object.
        if (kwa::installer::InstallHost() == this)
            kwa::installer::SetInstallHost(nullptr);
    }
    // Gives the name TInstall to code that goes by class names.
    QString ClassName() const override { return QStringLiteral("TInstall"); }

    kwa::installer::TFileContainer *InstallRoot() override { return this; }
    QString ProductName() const override { return product; }
    kwa::installer::TDistributionType DistributeType() const override { return distribution; }
    bool Running() const override { return running; }
    void SetReboot(bool value) override { reboot = value; }
    void AddUnfinished(const QString &name, int kind) override
    {
        // Name and kind are joined into one text: a.dll with kind 2 is stored as a.dll;2.
        unfinished << name + u';' + QString::number(kind);
    }
    QString SourceFolder() const override { return source; }
    // Follows from the name, so the two answers cannot disagree.
    bool SelfExtracting() const override { return !selfExtractName.isEmpty(); }
    QString SelfExtractName() const override { return selfExtractName; }
    kwa::installer::TCustomNetInstallLocation *DefaultNetLocation() const override { return netLocation; }

    QString product = QStringLiteral("KwaParlan");
    kwa::installer::TDistributionType distribution = kwa::installer::dtTraditional;
    bool running = true;
    bool reboot = false;
    QStringList unfinished;
    QString source = QStringLiteral("C:\\Source");
    QString selfExtractName;
    kwa::installer::TCustomNetInstallLocation *netLocation = nullptr;
};
