/*
 * Finds the installation kind by reading one marker byte from a named ELF section of an
 * executable. It reads the 64-bit ELF header, then the section header table, then the section-name
 * string table. It then scans for ".bundle_type". Any read failure, malformed header, or
 * out-of-range name or value yields Unknown instead of an error. current_bundle_type reads the
 * running executable once and keeps the result.
 */
#include "platform/process/bundle.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace brindal::platform {

BundleType bundle_type_of(const std::filesystem::path& executable) {
    std::ifstream file(executable, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return BundleType::Unknown;
    // 32-bit ELF files, section headers of an unexpected size, and a name-table index past the
    // section count are all rejected before any array is indexed with them.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum) {
        return BundleType::Unknown;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
        return BundleType::Unknown;
    }
    const auto& names = sections[header.e_shstrndx];
    // Refuses a name table over 1 MiB, so a bogus size cannot force a huge allocation.
    if (names.sh_size > (1u << 20)) return BundleType::Unknown;
    std::string table(names.sh_size, '\0');
    file.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!file.read(table.data(), static_cast<std::streamsize>(table.size()))) return BundleType::Unknown;
    for (const auto& section : sections) {
        if (section.sh_name >= table.size()) continue;
        // The std::string's own trailing NUL bounds strcmp, even when the table itself lacks one.
        if (std::strcmp(table.c_str() + section.sh_name, ".bundle_type") != 0) continue;
        if (section.sh_size < 1 || section.sh_type == SHT_NOBITS) return BundleType::Unknown;
        char value = 0;
        file.seekg(static_cast<std::streamoff>(section.sh_offset));
        if (!file.read(&value, 1)) return BundleType::Unknown;
        auto byte = static_cast<uint8_t>(value);
        // Only values 0 through 4 map onto BundleType. Any larger byte counts as Unknown.
        return byte <= 4 ? static_cast<BundleType>(byte) : BundleType::Unknown;
    }
    return BundleType::Unknown;
}

BundleType current_bundle_type() {
    // A function-local static, so it is initialised once, even when the first calls come from
    // several threads.
    static const BundleType type = bundle_type_of("/proc/self/exe");
    return type;
}

}  // namespace brindal::platform
