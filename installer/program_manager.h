#pragma once

#include "installer/install_exceptions.h"

#include <QStringList>

// Program groups and their items in the application menu: a group is a folder
// of the menu (under the Programs folder of the root's start menu) with its
// ".directory" entry, an item a desktop entry in it. It answers as the old
// shell's group service did: a group's lines (line 0 the group, then one per
// item: the quoted name, the command line, the default folder, the icon path,
// two positions, the icon index and the hot key).
namespace kwa::installer {

class TProgramManager
{
public:
    // Makes sure the menu folder can be reached; EAIPMCannotOpen otherwise.
    virtual void Connect();
    void SelectGroup(const QString &name);
    void CreateGroup(const QString &name);
    void AddItem(const QString &commandLine, const QString &name, const QString &iconPath, int iconIndex,
        const QString &defaultFolder, const QString &hotKey);
    void ReplaceItem(const QString &name);
    void GetGroups(QStringList &groups);
    int ItemCount() const;
    QString ItemField(int index, int fieldNo) const;
    // The first item of that exact name (case matters), else -1.
    int FindItem(const QString &name) const;

    const QString &SelectedGroup() const { return m_group; }
    const QStringList &GroupLines() const { return m_lines; }

    virtual ~TProgramManager() = default;

private:
    QString groupFolder(const QString &name) const;

    bool m_connected = false;
    QString m_group;
    QStringList m_lines;
};

// The engine's one program manager.
TProgramManager &ProgramManager();

} // namespace kwa::installer
