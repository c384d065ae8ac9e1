/*
 * Reads a version text out of a 64-bit ELF file without loading it. The ELF header gives the place
 * of the section table, the table gives the place of the section names, and the names pick the one
 * section whose bytes are returned. Every read goes through one bounds-checked helper, and a
 * failure at any step ends in an empty string, just like a missing record.
 */
#include "platform/media/LibraryVersion.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace Platform {

namespace {

constexpr std::uint64_t kMostRecordBytes = 4096;

// Compares `size` with what is left after `offset` instead of adding the two, so huge values from
// a damaged header cannot wrap round. With a 100-byte file, offset 90 and size 20, 20 exceeds the
// remaining 10 and the read is refused.
bool ReadAt(std::ifstream& file, std::uint64_t offset, void* destination, std::uint64_t size, std::uint64_t fileSize)
{
    if (offset > fileSize || size > fileSize - offset)
        return false;
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(static_cast<char*>(destination), static_cast<std::streamsize>(size)));
}

}  // namespace

std::string ReadLibraryVersionText(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error)
        return {};
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header;
    if (!file || !ReadAt(file, 0, &header, sizeof header, fileSize))
        return {};
    const bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    // The structures are read as raw memory, so class, byte order and entry size must match this
    // build before another header field is used.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != (littleEndian ? ELFDATA2LSB : ELFDATA2MSB) || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(file, header.e_shoff, sections.data(), sizeof(Elf64_Shdr) * sections.size(), fileSize))
        return {};
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // The size comes from the file, so it is capped at 1 MiB before a buffer of that size is
    // allocated.
    if (names.sh_type != SHT_STRTAB || names.sh_size > (1u << 20))
        return {};
    std::vector<char> nameTable(names.sh_size);
    if (!ReadAt(file, names.sh_offset, nameTable.data(), nameTable.size(), fileSize))
        return {};
    static constexpr char kName[] = ".qv_version";
    for (const Elf64_Shdr& section : sections) {
        // `sizeof kName` counts the terminating zero, 12 bytes in all, so a longer name that
        // merely begins with these characters does not match.
        if (section.sh_name >= nameTable.size() || nameTable.size() - section.sh_name < sizeof kName ||
            std::memcmp(nameTable.data() + section.sh_name, kName, sizeof kName) != 0)
            continue;
        if (section.sh_type != SHT_PROGBITS || section.sh_size == 0 || section.sh_size > kMostRecordBytes)
            return {};
        std::string text(section.sh_size, '\0');
        if (!ReadAt(file, section.sh_offset, text.data(), text.size(), fileSize))
            return {};
        text.resize(std::strlen(text.c_str()));  // the record ends at its terminating zero
        return text;
    }
    return {};
}

}  // namespace Platform
