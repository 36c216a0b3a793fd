/*
 * Adds a database alias to the engine configuration and saves it. Install loads the configuration,
 * builds the parameters from the macro-expanded lines and adds the alias; a name already taken is
 * reported to a handler and, if ReplaceExisting is set, deleted before another round adds the new
 * one. Each alias object also stays in one shared list from construction to destruction, which
 * InstallAliasList exposes. WriteUninstallInfo records the name under the key it is given.
 */
#include "installer/install_alias.h"

#include "installer/engine_routines.h"
#include "installer/path_specifiers.h"
#include "platform/dbconfig/engine_config.h"

namespace kwa::installer {

namespace {

// Created on first use, at the latest inside the constructor of the first alias, so an alias with
// static storage still finds the list alive in its destructor.
QList<TCustomInstallAlias *> &aliasList()
{
    static QList<TCustomInstallAlias *> list;
    return list;
}

} // namespace

const QList<TCustomInstallAlias *> &InstallAliasList()
{
    return aliasList();
}

TCustomInstallAlias::TCustomInstallAlias(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = true;
    aliasList().append(this);
}

TCustomInstallAlias::~TCustomInstallAlias()
{
    aliasList().removeAll(this);
}

// The refusal comes before the base call, so a rejected container leaves the alias where it was.
void TCustomInstallAlias::SetContainer(TInstallContainer *value)
{
    if (value && value->ClassName().compare(QStringLiteral("TInstallBDE"), Qt::CaseInsensitive) == 0)
        throw IEAliasBDEIsContainer(QStringLiteral("Cannot have the BDE as the container for an alias"));
    TInstallObject::SetContainer(value);
}

void TCustomInstallAlias::SetParams(const QStringList &lines)
{
    m_params.clear();
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            m_params << line;
    }
}

void TCustomInstallAlias::Install()
{
    using kwa::dbconfig::AliasParam;
    using kwa::dbconfig::EDbConfigError;
    using kwa::dbconfig::EngineConfig;
    bool done = false;
    // Goes round again in two cases: after an existing alias was deleted, so that the next round
    // adds the new one to a freshly loaded configuration, and when OnCannotOpenBDE sets its flag
    // to false.
    while (!done) {
        done = true;
        try {
            EngineConfig config = [] {
                try {
                    return EngineConfig::load();
                } catch (const EDbConfigError &) {
                    throw IEAliasBDEOpenError(QStringLiteral("Cannot open Borland Database Engine"));
                }
            }();
            // Each line is one parameter, its name before the first ":"; the
            // value is passed whole (a folder may hold ";" or blanks).
            QList<AliasParam> params;
            for (const QString &line : m_params) {
                const QString expanded = ExpandMacros(line, this);
                // Only the first colon separates: Path:C:\Data becomes PATH with the value
                // C:\Data. A position of 0 means an empty name and -1 no colon at all; both are
                // refused.
                const qsizetype colon = expanded.indexOf(u':');
                if (colon <= 0)
                    throw IException(QStringLiteral("Unknown result when trying to add the following alias to the BDE: "
                                                    "%s. The following result was returned from the AddAlias function: "
                                                    "%d. This is probably due to an invalid parameter in the Params "
                                                    "property"),
                        {AliasName, QStringLiteral("10025")});
                params << AliasParam {expanded.left(colon).trimmed().toUpper(), expanded.mid(colon + 1).trimmed()};
            }
            bool existed = false;
            try {
                existed = config.addAlias(AliasName.trimmed(), Driver.trimmed().toUpper(), params);
            } catch (const EDbConfigError &error) {
                throw IException(QStringLiteral("Unknown result when trying to add the following alias to the BDE: %s. "
                                                "The following result was returned from the AddAlias function: %d. This "
                                                "is probably due to an invalid parameter in the Params property"),
                    {AliasName, error.message()});
            }
            if (!existed) {
                try {
                    config.save();
                } catch (const EDbConfigError &) {
                    throw IException(QStringLiteral("Cannot save the Borland Database Engine configuration file"));
                }
            } else {
                const kwa::dbconfig::Alias old = config.alias(AliasName.trimmed());
                QStringList lines;
                lines << QStringLiteral("TYPE:") + old.type;
                for (const AliasParam &p : old.params)
                    lines << p.name + u':' + p.value;
                // Runs before ReplaceExisting and Options are read, so the handler can still
                // decide through them what happens to the old alias.
                if (OnAliasExists)
                    OnAliasExists(this, this, old.path, lines);
                if (ReplaceExisting) {
                    config.deleteAlias(AliasName.trimmed());
                    try {
                        config.save();
                    } catch (const EDbConfigError &) {
                        throw IException(QStringLiteral("Cannot delete the following duplicate alias %s"), {AliasName});
                    }
                    done = false;
                } else if (Options & aoRaiseOnDuplicate) {
                    throw IEAliasBDEDuplicate(QStringLiteral("An alias with the name %s already exists in the Borland "
                                                             "Database Engine. To overwrite aliases, set the Overwrite "
                                                             "property of the TInstallAlias component to True"),
                        {AliasName});
                }
            }
        } catch (const IEInstallAlias &) {
            if (OnCannotOpenBDE) {
                // done is true whenever control gets here, so a handler that leaves cont alone
                // ends the loop, and one that sets it to false starts over with loading the
                // configuration. With neither a handler nor aoRaiseExceptions the error is dropped
                // and the base Install below still runs.
                bool cont = done;
                OnCannotOpenBDE(this, cont);
                done = cont;
                if (!cont)
                    continue;
            } else if (Options & aoRaiseExceptions) {
                throw;
            }
        }
    }
    TInstallObject::Install();
}

void TCustomInstallAlias::WriteUninstallInfo(const QString &key)
{
    WriteRegString(rkLocalMachine, AddTrailingBackslash(key) + QStringLiteral("Aliases\\") + AliasName,
        QStringLiteral("Name"), AliasName);
}

} // namespace kwa::installer
