#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <memory>

namespace dbtest {

// Runs one statement on a connection of its own to the file and returns the
// first column of the first row, or -1 when the statement fails. Being a
// separate connection, it sees only what the file holds.
int countInFile(const QString& path, const QString& sql);

// The table names the file holds, read through a connection of its own.
QStringList tablesInFile(const QString& path);

// Creates a file with a table through a connection of its own and commits.
void createTableInFile(const QString& path, const QString& createSql);

using testenv::readFile;
void writeFile(const QString& path, const QByteArray& bytes);

// A small PNG image of one colour.
QByteArray pngBytes(int size);

// The text of every log file in a folder, decoded from UTF-16LE.
QString logText(const QString& folder);

// history.db in a temporary folder of its own: the process-wide object is
// released, its connection forgotten and the folder set before each test, and
// everything undone afterwards, so each test starts from a file of its own.
class HistoryFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString dbPath() const;
    // Forgets the process-wide object and its connection, so the next
    // instance() opens the file of the data folder anew.
    static void forget();
    // Favourites "Page <i>" at https://example.com/<i> with the time base + i,
    // inserted in an order other than their times.
    void seedCollect(int count, qint64 base = 1600000000);

    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace dbtest
