#pragma once

// Shared by the fuzz targets: a private scratch folder for targets that go
// through files, and a small reader that cuts the input into fields.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// A folder of its own for this process (made on first use), with HOME, the
// XDG folders, TMPDIR and the machine root pointed into it, so that nothing
// the targets write lands in the user's files.
const std::string& scratchDir();

// Writes the bytes to the file, replacing it; aborts when it cannot, since a
// run that silently read an old file would test nothing.
void writeBytes(const std::string& path, const std::string& bytes);

// Takes the input apart: a byte, or a field up to the next separator byte.
class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    std::uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // Up to (not including) the next separator, or to the end.
    std::string field(char separator = '\x01');
    std::string rest();

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Stops the run with a message: a property the code promises did not hold.
[[noreturn]] void fail(const char* what);
inline void check(bool condition, const char* what)
{
    if (!condition) {
        fail(what);
    }
}

} // namespace fuzz
