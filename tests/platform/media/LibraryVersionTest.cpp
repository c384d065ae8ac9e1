// The version record read from a library file: a system library without one, files that are not
// ELF or are cut short, and a section table that points outside the file give empty text.

#include "platform/media/LibraryVersion.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace LibraryVersionTestLocal {

namespace {

namespace fs = std::filesystem;

struct ScratchFile {
    explicit ScratchFile(const std::vector<char>& bytes)
        : path(fs::temp_directory_path() / ("qv-libversion-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchFile() { fs::remove(path); }
    static inline int counter = 0;
    fs::path path;
};

// A minimal ELF file: its header, a section-name table and a ".qv_version" section holding
// `record`.
std::vector<char> ElfWith(const std::string& record)
{
    const std::string names = std::string("\0.shstrtab\0.qv_version\0", 23);
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_ehsize = sizeof header;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    const std::uint64_t namesAt = sizeof header;
    const std::uint64_t recordAt = namesAt + names.size();
    header.e_shoff = recordAt + record.size();
    Elf64_Shdr sections[3]{};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = namesAt;
    sections[1].sh_size = names.size();
    sections[2].sh_name = 11;
    sections[2].sh_type = SHT_PROGBITS;
    sections[2].sh_offset = recordAt;
    sections[2].sh_size = record.size();
    std::vector<char> bytes(reinterpret_cast<const char*>(&header), reinterpret_cast<const char*>(&header + 1));
    bytes.insert(bytes.end(), names.begin(), names.end());
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(sections), reinterpret_cast<const char*>(sections + 3));
    return bytes;
}

}  // namespace

TEST(LibraryVersion, ReadsTheRecordUpToItsZero)
{
    const ScratchFile file(ElfWith(std::string("1.2.3 Build 4\0", 14)));
    EXPECT_EQ(Platform::ReadLibraryVersionText(file.path), "1.2.3 Build 4");
}

TEST(LibraryVersion, FilesWithoutARecordGiveEmptyText)
{
    const std::vector<char> good = ElfWith(std::string("1.0\0", 4));
    std::vector<char> outside = good;  // the section table lies past the end of the file
    reinterpret_cast<Elf64_Ehdr*>(outside.data())->e_shoff = 1u << 30;
    std::vector<char> cut(good.begin(), good.end() - 10);
    std::vector<char> notElf = good;
    notElf[1] = 'X';
    const struct {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {
        {"empty", {}},
        {"not ELF", notElf},
        {"section table outside the file", outside},
        {"cut short", cut},
        {"a header alone", std::vector<char>(good.begin(), good.begin() + sizeof(Elf64_Ehdr))},
    };
    for (const auto& c : cases) {
        const ScratchFile file(c.bytes);
        EXPECT_EQ(Platform::ReadLibraryVersionText(file.path), "") << c.what;
    }
    EXPECT_EQ(Platform::ReadLibraryVersionText("/nonexistent/qv-libversion"), "");
    EXPECT_EQ(Platform::ReadLibraryVersionText("/proc/self/exe"), "");  // a program without a record
}

}  // namespace LibraryVersionTestLocal
