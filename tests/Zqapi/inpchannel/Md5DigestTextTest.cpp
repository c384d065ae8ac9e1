// The digest text of a byte block against Python's hashlib, on the lengths where the padding
// changes shape (55, 56, 63, 64, 65 bytes) and on a block of 1 MiB + 3 bytes.

#include "Zqapi/inpchannel/Md5DigestText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace Md5DigestTextTest {

TEST(Md5DigestText, EqualsHashlib)
{
    // One 0x80 byte and an 8-byte length follow the data, so 119 bytes still end in two 64-byte
    // blocks (119 + 9 = 128) and 120 need a third.
    const std::size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 1048579};
    const std::filesystem::path dir =
        std::filesystem::path(QV_BINARY_DIR) / ("md5_digest_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> ours;
    // Python prints one digest per line in argument order, so line i belongs to lengths[i];
    // upper() matches the capitals of Md5DigestText.
    std::string command = "python3 -c \"import hashlib,sys\nfor f in sys.argv[1:]: print(hashlib.md5(open(f,'rb').read()).hexdigest().upper())\"";
    for (std::size_t length : lengths) {
        std::vector<std::uint8_t> data(length);
        // The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 0 is 3, byte 256
        // is 10.
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8) * 7 + 3);
        const std::filesystem::path file = dir / std::to_string(length);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Python opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        command += " '" + file.string() + "'";
        ours.push_back(Zqapi::Md5DigestText(data.data(), data.size()));
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::vector<std::string> theirs;
    char line[80];
    // Cutting at 32 characters drops the newline after the digest.
    while (std::fgets(line, sizeof line, pipe))
        theirs.emplace_back(line, std::strlen(line) > 32 ? 32 : std::strlen(line));
    pclose(pipe);
    std::filesystem::remove_all(dir);
    // popen succeeds even when the shell finds no python3; the missing lines show up here, before
    // the loop indexes both lists.
    ASSERT_EQ(std::size(lengths), theirs.size());
    for (std::size_t i = 0; i < theirs.size(); ++i)
        EXPECT_EQ(theirs[i], ours[i]) << lengths[i];
}

TEST(Md5DigestText, KnownDigests)
{
    // RFC 1321's own test suite.
    EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", Zqapi::Md5DigestText(nullptr, 0));
    const std::string abc = "abc";
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72",
              Zqapi::Md5DigestText(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
}

}  // namespace Md5DigestTextTest
