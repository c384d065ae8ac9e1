// Loading the templates of a decoder: the built-in document, then every ".xml" file found in the
// custom folders, with the failure texts the start-up shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace TemplateLoadingTestLocal {

using namespace EvalTest;
using TemplateTest::N;
using TemplateTest::W;

namespace {

namespace fs = std::filesystem;

class CustomFolders : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() /
                 ("qv_eval_custom_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "sub");
    }
    void TearDown() override { fs::remove_all(m_root); }

    void Write(const fs::path& relative, const std::string& text)
    {
        std::ofstream(m_root / relative) << text;
    }

    // Loads resource 315 and the custom folder; the error text, or empty on success.
    std::string Load(TableDecoder::Mp2TableDecoder& decoder)
    {
        TableDecoder::TemplateSources sources;
        sources.builtIn = {{315, u"Mp2PsiTempl.xml"}};
        sources.customFolders = {W(m_root.string()), W((m_root / "missing").string())};
        try {
            decoder.LoadTemplates(sources);
        } catch (const std::u16string& error) {
            return N(error);
        }
        return {};
    }

    static std::string CustomTable(int id, const std::string& standard = R"( standard="mpeg")")
    {
        return "<Custom><TableTempl name=\"custom_" + std::to_string(id) + "\"" + standard + "><TableId id=\"" +
               std::to_string(id) +
               "\" has_sub_tables=\"false\"><TableIdPresentation><ShortName str=\"C\"/></TableIdPresentation>"
               "</TableId><TableBody><Field name=\"x\" encoding=\"uimsbf\" length=\"8\"/></TableBody></TableTempl></Custom>";
    }

    fs::path m_root;
};

TEST_F(CustomFolders, OnlyLowerCaseXmlFilesAreReadAtAnyDepth)
{
    Write("extra.XML", CustomTable(0x70));
    Write("sub/extra.xml", CustomTable(0x71));
    Write("notes.txt", "not a template");
    TableDecoder::Mp2TableDecoder decoder;
    decoder.m_standard = 0;
    ASSERT_EQ(Load(decoder), "");
    EXPECT_EQ(decoder.FindTableTemplate(0x70, false), nullptr);
    const TableDecoder::TableTemplate* custom = decoder.FindTableTemplate(0x71, true);
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->m_custom);
    EXPECT_NE(decoder.FindTableTemplate(0, false), nullptr) << "the built-in templates stay";
}

TEST_F(CustomFolders, WithoutCustomFilesTheDecoderHoldsTheBuiltInTemplates)
{
    TableDecoder::Mp2TableDecoder decoder;
    ASSERT_EQ(Load(decoder), "");
    EXPECT_EQ(decoder.Templates().m_tableTemplates.size(), 4u);
}

TEST_F(CustomFolders, ATemplateWithoutStandardNamesTheFileAndTheTemplate)
{
    Write("broken.xml", CustomTable(0x72, ""));
    TableDecoder::Mp2TableDecoder decoder;
    const std::string error = Load(decoder);
    EXPECT_EQ(error.rfind("FATAL ERROR while reading custom table and/or descriptor templates.\n\n", 0), 0u) << error;
    EXPECT_NE(error.find("Source file: \t" + (m_root / "broken.xml").string()), std::string::npos) << error;
    EXPECT_NE(error.find("Template: \t<TableTempl> 'custom_114'"), std::string::npos) << error;
    EXPECT_NE(error.find("attribute 'standard' not specified"), std::string::npos) << error;
}

TEST_F(CustomFolders, AFileThatIsNotWellFormedStopsTheLoad)
{
    Write("bad.xml", "<Custom><TableTempl>");
    TableDecoder::Mp2TableDecoder decoder;
    EXPECT_FALSE(Load(decoder).empty());
}

TEST_F(CustomFolders, AMayOccurInWithoutItsTableIsAFinalError)
{
    Write("d.xml", R"(<Custom><DescriptorTempl name="d" standard="mpeg" tag="100"><MayOccurIn table="NOPE"/>
<DescriptorPresentation><LongName str="D"/></DescriptorPresentation><DescriptorBody/></DescriptorTempl></Custom>)");
    TableDecoder::Mp2TableDecoder decoder;
    const std::string error = Load(decoder);
    EXPECT_EQ(error.rfind("FATAL ERROR while reading table and descriptor files:\nCan't find table reference name 'NOPE'", 0),
              0u)
        << error;
    EXPECT_EQ(error.back(), '.');
}

}  // namespace

}  // namespace TemplateLoadingTestLocal
