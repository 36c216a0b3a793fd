#pragma once

#include "tests/support/temp_root.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

// A temporary root (drive C:) for installer tests, with helpers for source files.
class InstallerTest : public ::testing::Test
{
protected:
    // A stop asked in one test (the archive reader's and the download's
    // abort flags) does not reach the next.
    InstallerTest();

    TempRoot root;

    // Writes a file under the root and returns its Windows path ("C:\src\a.txt").
    QString writeFile(const QString &relative, const QByteArray &contents);
    // Gives a file under the root a version manifest.
    void setVersion(const QString &windowsPath, const QString &version);
    // Sets a file's last-write time (local time).
    void setDate(const QString &windowsPath, const QDateTime &time);
    QByteArray read(const QString &windowsPath) const;
    // Bytes that compress poorly (a fixed pseudo-random sequence).
    static QByteArray noise(qsizetype size, quint32 seed = 1);
};
