// The device query answered from the machine's identity.

#include "WmiQuery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the parent folder first, from the text before the last '/', so "<root>/etc/machine-id"
// gets "<root>/etc"; a failed open ends only this helper, not the calling test.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(WmiQuery, QueryBeforeInitFails)
{
    // Constructed without a root and never initialised, so the query fails, leaves the output
    // empty, and release() still has to be harmless.
    CWmiQuery query;
    std::vector<std::wstring> out;
    EXPECT_FALSE(query.query(L"select * from Win32_DiskDrive", L"PNPDeviceID", out));
    EXPECT_TRUE(out.empty());
    query.release();
}

TEST(WmiQuery, DiskDriveFromMachineId)
{
    QTemporaryDir root;
    // The trailing newline is not part of the expected PNPDeviceID below, so the query must strip
    // it.
    writeText(root.path() + "/etc/machine-id", "00112233445566778899aabbccddeeff\n");
    CWmiQuery query(root.path().toStdWString());
    ASSERT_TRUE(query.init());

    std::vector<std::wstring> out;
    EXPECT_TRUE(query.query(L"select * from Win32_DiskDrive", L"PNPDeviceID", out));
    EXPECT_EQ(out, std::vector<std::wstring>{L"00112233445566778899aabbccddeeff"});

    out.clear();
    EXPECT_TRUE(query.query(L"SELECT PNPDeviceID FROM win32_diskdrive WHERE Index = 0", L"pnpdeviceid", out))
        << "WQL keywords, class and property names ignore case";
    EXPECT_EQ(out.size(), 1u);

    out.clear();
    // Values come back in the order the properties are named, one per readable property.
    EXPECT_TRUE(
        query.query(L"select * from Win32_DiskDrive", {L"Index", L"NoSuchProperty", L"PNPDeviceID"}, out));
    EXPECT_EQ(out, (std::vector<std::wstring>{L"0", L"00112233445566778899aabbccddeeff"}))
        << "a property that cannot be read is skipped";

    std::vector<DiskDriveInfo> drives;
    EXPECT_TRUE(query.queryDiskDrives(L"select * from Win32_DiskDrive", drives));
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].index, 0);
    EXPECT_EQ(drives[0].pnpDeviceId, L"00112233445566778899aabbccddeeff");

    // Cleared here so the two failing queries below are seen to add nothing.
    out.clear();
    EXPECT_FALSE(query.query(L"select * from Win32_Processor", L"ProcessorId", out)) << "no such class here";
    EXPECT_FALSE(query.query(L"drop everything", L"x", out));
    EXPECT_TRUE(out.empty());
    query.release();
    // After release() the same query that succeeded above fails.
    EXPECT_FALSE(query.query(L"select * from Win32_DiskDrive", L"PNPDeviceID", out)) << "released";
}

TEST(WmiQuery, NoIdentityGivesNoRow)
{
    QTemporaryDir root;
    CWmiQuery query(root.path().toStdWString());
    ASSERT_TRUE(query.init());
    std::vector<std::wstring> out;
    // A root without a machine-id still succeeds, with zero rows.
    EXPECT_TRUE(query.query(L"select * from Win32_DiskDrive", L"PNPDeviceID", out));
    EXPECT_TRUE(out.empty());
    query.release();
}

TEST(WmiQuery, AppendVariantTable)
{
    const struct
    {
        WmiValue value;
        std::vector<std::wstring> out;
    } cases[] = {
        {WmiValue(std::uint32_t(2147483648u)), {L"2147483648"}},
        {WmiValue(std::uint32_t(0)), {L"0"}},
        {WmiValue(std::uint64_t(4294967297ull)), {L"1"}},
        {WmiValue(std::wstring(L"PCI\\VEN_1234")), {L"PCI\\VEN_1234"}},
        {WmiValue(std::wstring()), {L""}},
        {WmiValue(), {}},
    };
    for (const auto& c : cases) {
        // Copied because appendVariant empties its argument and the table entry is const.
        WmiValue value = c.value;
        std::vector<std::wstring> out;
        appendVariant(value, out);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(value)) << "the value is cleared";
    }
}
