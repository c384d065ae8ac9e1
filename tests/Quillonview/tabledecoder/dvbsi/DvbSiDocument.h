#pragma once
// Loads the built-in DVB SI document from the source tree the way the program's loader reads the
// built-in documents: a first document with the default presentation, then this one, the
// table_id_ext layouts, and the finalizing pass.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/tabledecoder/TemplateSet.h"
#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace DvbSiTest {

inline constexpr std::int32_t kMpeg = 0;
inline constexpr std::int32_t kDvb = 1;
inline constexpr std::int32_t kDvbRcs = 2;

using TemplateTest::N;
using TemplateTest::W;

inline std::filesystem::path DvbSiPath()
{
    return std::filesystem::path(QV_SOURCE_DIR) / "Quillonview/resources/templates/DvbSiTempl.xml";
}

// A file of the source tree as a built-in document of that name.
inline TableDecoder::TemplateDocument LoadAsBuiltIn(const std::filesystem::path& path, std::string_view name)
{
    auto data = MarkupResource::LoadFromFile(W(path.string()));
    data->name = W(name);
    data->isBuiltIn = true;
    return data;
}

struct LoadedSet {
    std::unique_ptr<TableDecoder::TemplateSet> set = std::make_unique<TableDecoder::TemplateSet>();
    std::vector<TableDecoder::TemplateDocument> documents;
    std::string error;  // empty when every pass succeeded
};

// The DVB SI document behind a first document: the MPEG-2 PSI file at `firstPath`, or, without
// one, a document that holds only the default presentation (the DVB document needs nothing else
// from it).
inline std::unique_ptr<LoadedSet> LoadDvbSi(const std::string& firstPath = {})
{
    auto loaded = std::make_unique<LoadedSet>();
    try {
        loaded->documents.push_back(
            firstPath.empty()
                ? TemplateTest::MakeDocument(TemplateTest::BuiltInDocument(""), "Mp2PsiTempl.xml", true)
                : LoadAsBuiltIn(firstPath, "Mp2PsiTempl.xml"));
        loaded->documents.push_back(LoadAsBuiltIn(DvbSiPath(), "DvbSiTempl.xml"));
    } catch (const std::u16string& error) {
        loaded->error = N(error);
        return loaded;
    }
    TableDecoder::TemplateSet& set = *loaded->set;
    if (!set.ReadBuiltInTemplates(loaded->documents)) {
        loaded->error = N(set.m_errorText);
        return loaded;
    }
    try {
        set.m_tableIdExtLayouts.clear();
        for (const auto& table : set.m_tableTemplates) {
            TableDecoder::TableIdExtLayout layout = set.GetTableIdExtLayout(*table);
            if (!layout.IsEmpty()) {
                set.m_tableIdExtLayouts.push_back(layout);
            }
        }
        set.Finalize(loaded->documents);
    } catch (const std::u16string& error) {
        loaded->error = N(error);
    }
    return loaded;
}

}  // namespace DvbSiTest
