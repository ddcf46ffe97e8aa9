// Whether a program is a static one, read from its ELF headers.

#include "launch.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

// The unsigned number of size bytes at at in bytes, most significant
// first where big.
std::uint64_t field(const std::string &bytes, bool big, std::uint64_t at, std::uint64_t size)
{
    if (at + size > bytes.size())
        throw std::out_of_range("not an ELF file: it ends before its headers");
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < size; ++i)
        v = v << 8U | static_cast<unsigned char>(
                          bytes[static_cast<std::size_t>(big ? at + i : at + size - 1 - i)]);
    return v;
}

// Where a part of a file lies.
struct extent {
    std::uint64_t at, size;
};

// The bytes of the file in at e, fewer where it ends before.
std::string part(std::ifstream &in, extent e)
{
    std::string bytes(static_cast<std::size_t>(e.size), '\0');
    in.seekg(static_cast<std::streamoff>(e.at));
    in.read(bytes.data(), static_cast<std::streamsize>(e.size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

// A static program is an ELF file with no loader named (PT_INTERP) among
// its program headers, which must run where there is no library, to show
// that it needs none. Only the headers are read: a cross build's tests
// read under an emulator.
bool is_static(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string head = part(in, {0, 64});
    if (head.rfind("\x7f"
                   "ELF",
                   0) != 0 ||
        head.size() < 6)
        return false;
    const bool wide = head[4] == 2; // 64-bit
    const bool big = head[5] == 2;
    const std::uint64_t at = field(head, big, wide ? 32 : 28, wide ? 8 : 4);
    const std::uint64_t size = field(head, big, wide ? 54 : 42, 2);
    const std::uint64_t count = field(head, big, wide ? 56 : 44, 2);
    const std::string headers = part(in, {at, size * count});
    constexpr std::uint64_t interp = 3;
    for (std::uint64_t i = 0; i < count; ++i)
        if (field(headers, big, i * size, 4) == interp)
            return false;
    return true;
}
