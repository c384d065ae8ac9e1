// Alias files: reading what a file holds (trimming, letter case of element names, duplicates,
// several URLs), the errors, a round trip, and that a read-only file is read and a failed write
// leaves the old file as it was.
#include "Quillonview/app/AliasFile.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AliasFileTestLocal {

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir = fs::temp_directory_path() / ("qv-alias-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(dir); }
    ~TempDir()
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::u16string Write(const char* name, const std::string& text) const
    {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).u16string();
    }
};

std::string Error(const std::u16string& path)
{
    try {
        AliasFile::Load(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(AliasFile, ReadsTrimsAndIgnoresOtherNames)
{
    TempDir t;
    const std::u16string path = t.Write(
        "Aliases.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<FriendlyNameConfig>\r\n"
        "<FriendlyName name=\"News\"><Url>  udp://239.1.1.1:1234\r\n</Url></FriendlyName>\r\n"
        "<FriendlyName name=\"News\"><Url>udp://239.1.1.2:1234</Url></FriendlyName>\r\n"
        "<friendlyname name=\"lower\"><Url>udp://1.1.1.1:1</Url></friendlyname>\r\n"
        "<FriendlyName name=\"Three\"><Url>a</Url><URL>x</URL><Url>b</Url><Url>c</Url></FriendlyName>\r\n"
        "<FriendlyName><Url>udp://2.2.2.2:2</Url></FriendlyName>\r\n"
        "</FriendlyNameConfig>\r\n");
    // Read-only: still read.
    ::chmod(fs::path(path).c_str(), 0444);
    const std::vector<Alias> aliases = AliasFile::Load(path);
    ASSERT_EQ(aliases.size(), 4u);
    EXPECT_EQ(aliases[0].GetName(), u"News");
    ASSERT_EQ(aliases[0].GetUrls().size(), 1u);
    EXPECT_EQ(aliases[0].GetUrls()[0].GetUrl(), u"udp://239.1.1.1:1234");
    EXPECT_EQ(aliases[1].GetUrls()[0].GetUrl(), u"udp://239.1.1.2:1234");
    ASSERT_EQ(aliases[2].GetUrls().size(), 3u);
    EXPECT_EQ(aliases[2].GetUrls()[2].GetUrl(), u"c");
    EXPECT_EQ(aliases[3].GetName(), u"");
}

TEST(AliasFile, Errors)
{
    TempDir t;
    EXPECT_EQ(Error((t.dir / "missing.xml").u16string()), "Error: Can't open file");
    EXPECT_EQ(Error(t.Write("bad.xml", "<FriendlyNameConfig><FriendlyName>")), "Error: XML File not valid");
    EXPECT_EQ(Error(t.Write("other.xml", "<Other/>")), "Error: Can't find root node.");
}

TEST(AliasFile, RoundTripKeepsOrderAndEveryUrl)
{
    TempDir t;
    const std::vector<Alias> aliases = {
        Alias(u"A & B", u"udp://239.1.1.1:1234"),
        Alias(u"Pair", std::vector<Alias::Url>{Alias::Url(u"udp://239.1.1.1:1,udp://239.1.1.2:2"), Alias::Url(u"rtp://x:3"),
                                               Alias::Url(u"udp://y:4")}),
    };
    const std::u16string path = (t.dir / "Aliases.xml").u16string();
    ASSERT_TRUE(AliasFile::Save(path, aliases));
    const std::string text = QvTest::ReadFileBytes<std::string>(fs::path(path));
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u) << text;
    const std::vector<Alias> back = AliasFile::Load(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].GetName(), u"A & B");
    EXPECT_TRUE(back[0] == aliases[0]);
    ASSERT_EQ(back[1].GetUrls().size(), 3u);
    EXPECT_EQ(back[1].GetUrls()[1].GetUrl(), u"rtp://x:3");
}

TEST(AliasFile, AWriteThatCannotHappenIsReported)
{
    TempDir t;
    std::u16string error;
    EXPECT_FALSE(AliasFile::Save((t.dir / "no-such-folder" / "Aliases.xml").u16string(), {Alias(u"A", u"udp://1.1.1.1:1")}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(AliasFile, AFailedWriteLeavesTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    TempDir t;
    const std::u16string path = (t.dir / "Aliases.xml").u16string();
    ASSERT_TRUE(AliasFile::Save(path, {Alias(u"Old", u"udp://1.1.1.1:1")}));
    fs::permissions(t.dir, fs::perms::owner_write, fs::perm_options::remove);
    std::u16string error;
    EXPECT_FALSE(AliasFile::Save(path, {Alias(u"New", u"udp://2.2.2.2:2")}, &error));
    EXPECT_FALSE(error.empty());
    fs::permissions(t.dir, fs::perms::owner_write, fs::perm_options::add);
    const auto back = AliasFile::Load(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].GetName(), u"Old");
}

TEST(AliasFile, AWriteCutShortLeavesTheOldFile)
{
    // A file size limit stops the write of the new file half way, for the superuser as well.
    TempDir t;
    const std::u16string path = (t.dir / "Aliases.xml").u16string();
    ASSERT_TRUE(AliasFile::Save(path, {Alias(u"Old", u"udp://1.1.1.1:1")}));
    const auto oldSize = fs::file_size(path);
    std::vector<Alias> many;
    for (int i = 0; i < 50; ++i)
        many.emplace_back(u"New " + std::u16string(1, char16_t(u'A' + i % 26)), u"udp://2.2.2.2:2");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::u16string error;
    const bool written = AliasFile::Save(path, many, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fs::file_size(path), oldSize);
    const auto back = AliasFile::Load(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].GetName(), u"Old");
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator()), 1);
}

TEST(AliasFile, ReadingForTheAliasBoxRefusesWhatItCannotTrust)
{
    using Status = AliasFile::ReadResult::Status;
    TempDir t;
    const std::string good =
        "<FriendlyNameConfig><FriendlyName name=\"Tunnel\"><Url>udp://239.0.0.1:30000</Url></FriendlyName>"
        "</FriendlyNameConfig>";
    struct Case {
        const char* name;
        std::string text;  // empty: no file
        Status status;
        const char* reason;
    };
    const Case cases[] = {
        {"good.xml", good, Status::Loaded, ""},
        {"missing.xml", "", Status::Missing, ""},
        {"cut.xml", good.substr(0, good.size() / 2), Status::Refused, "XML File not valid"},
        {"other.xml", "<Aliases/>", Status::Refused, "Can't find root node."},
        {"huge.xml", good + std::string(AliasFile::kMaxReadSize, ' '), Status::Refused, "larger than 1 MB"},
    };
    for (const Case& c : cases) {
        const std::u16string path = c.text.empty() ? (t.dir / c.name).u16string() : t.Write(c.name, c.text);
        const AliasFile::ReadResult read = AliasFile::Read(path);
        EXPECT_EQ(read.status, c.status) << c.name;
        if (c.status == Status::Refused) {
            EXPECT_TRUE(read.aliases.empty()) << c.name;
            // The message names the file and the reason.
            EXPECT_NE(read.message.find(path), std::u16string::npos) << c.name;
            std::u16string reason;
            for (const char* p = c.reason; *p != 0; ++p)
                reason.push_back(char16_t(*p));
            EXPECT_NE(read.message.find(reason), std::u16string::npos) << c.name;
        } else {
            EXPECT_TRUE(read.message.empty()) << c.name;
        }
    }
    const AliasFile::ReadResult loaded = AliasFile::Read((t.dir / "good.xml").u16string());
    ASSERT_EQ(loaded.aliases.size(), 1u);
    EXPECT_EQ(loaded.aliases[0].GetName(), u"Tunnel");
}

TEST(AliasFile, DeclaredEntitiesAreNeitherFetchedNorExpanded)
{
    TempDir t;
    const std::string secret = t.dir.string() + "/secret.txt";
    std::ofstream(secret) << "SECRET-TEXT";
    const std::u16string path = t.Write(
        "entities.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE FriendlyNameConfig [\n"
                        "<!ENTITY outside SYSTEM \"file://" + secret + "\">\n"
                        "<!ENTITY inside \"INLINE\">\n]>\n"
                        "<FriendlyNameConfig><FriendlyName name=\"&outside;&inside;\">"
                        "<Url>udp://239.0.0.1:30000</Url></FriendlyName></FriendlyNameConfig>");
    const AliasFile::ReadResult read = AliasFile::Read(path);
    ASSERT_EQ(read.status, AliasFile::ReadResult::Status::Loaded) << std::string(read.message.begin(), read.message.end());
    ASSERT_EQ(read.aliases.size(), 1u);
    EXPECT_EQ(read.aliases[0].GetName().find(u"SECRET"), std::u16string::npos);
    EXPECT_EQ(read.aliases[0].GetName().find(u"INLINE"), std::u16string::npos);
    EXPECT_EQ(read.aliases[0].GetUrls()[0].GetUrl(), u"udp://239.0.0.1:30000");
}

TEST(AliasFile, FileByInputKind)
{
    EXPECT_EQ(AliasFile::FileNameForKind(0), u"Aliases.xml");
    EXPECT_EQ(AliasFile::FileNameForKind(7), u"Aliases.xml");
    EXPECT_EQ(AliasFile::FileNameForKind(4), u"FriendlyNames.xml");
    EXPECT_EQ(AliasFile::FileNameForKind(6), u"Atsc3Aliases.xml");
    EXPECT_EQ(AliasFile::FileNameForKind(8), u"");
}

}  // namespace AliasFileTestLocal
