#pragma once
// Helpers shared by the template reader tests: documents from inline XML, readable wide text, and
// the position text of a spot in a fixture.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/TemplateError.h"
#include "Quillonview/tabledecoder/TemplateSet.h"

namespace TemplateTest {

inline std::u16string W(std::string_view utf8) { return WideText::FromUtf8(utf8); }
inline std::string N(std::u16string_view wide) { return WideText::ToUtf8(wide); }

// A parsed document as the loaders make it.
inline TableDecoder::TemplateDocument MakeDocument(std::string_view xml, std::string_view name = "custom.xml",
                                                   bool builtIn = false)
{
    auto data = std::make_shared<MarkupResource::Data>();
    data->name = W(name);
    data->isBuiltIn = builtIn;
    EXPECT_TRUE(data->document.SetDocumentString(W(xml))) << "fixture is not well-formed: " << xml;
    return data;
}

// "line N, column M" of the first character after the first occurrence of `marker` in `xml`
// (markers are written "<Tag" so that the position is that of the tag name).
inline std::string PositionOf(std::string_view xml, std::string_view marker)
{
    const std::size_t at = xml.find(marker);
    EXPECT_NE(at, std::string_view::npos) << "marker " << marker << " not in fixture";
    // Offsets count UTF-16 units; the fixtures are ASCII.
    return N(TableDecoder::LineColumnText(W(xml), static_cast<std::int32_t>(at + 1)));
}

// The DefaultPresentation of the first built-in document, as the program's own document has it.
inline constexpr std::string_view kDefaultPresentation = R"(<DefaultPresentation>
  <PrefixFmt color="#909292" fontattr="bold"/>
  <ValueFmt color="#0060A0" fontattr="bold" gen_icon="3"/>
  <StatFmt color="#0060A0"/>
  <LoopHeaderFmt color="#209030" fontattr="bold" gen_icon="36"/>
  <LoopEmptyFmt color="#D07000" fontattr="bold" gen_icon="31"/>
  <TableHeaderFmt color="#209030" fontattr="bold" gen_icon="22"/>
  <DescHeaderFmt color="#209030" fontattr="bold" gen_icon="32"/>
  <SvcNameFmt color="#209030" fontattr="bold"/>
  <TableTreeFmt color="#209030" fontattr="bold" gen_icon="22"/>
  <MultStringStructFmt color="#0060A0" fontattr="bold" gen_icon="35"/>
  <MultStringStructHdrFmt color="#209030" fontattr="bold" gen_icon="3"/>
  <MultStringStructEmptyFmt color="#D07000" fontattr="bold" gen_icon="31"/>
  <PrefixValSep str=":  "/>
</DefaultPresentation>
)";

// A first built-in document holding the default presentation and `body` after it.
inline std::string BuiltInDocument(std::string_view body)
{
    std::string xml = "<Mp2TableTemplate>\n";
    xml += kDefaultPresentation;
    xml += body;
    xml += "</Mp2TableTemplate>\n";
    return xml;
}

// A set whose defaults come from a built-in document made of `builtInBody`.
inline std::unique_ptr<TableDecoder::TemplateSet> LoadBuiltIn(std::string_view builtInBody)
{
    auto set = std::make_unique<TableDecoder::TemplateSet>();
    auto doc = MakeDocument(BuiltInDocument(builtInBody), "Mp2PsiTempl.xml", true);
    EXPECT_TRUE(set->ReadBuiltInTemplates({doc})) << N(set->m_errorText);
    return set;
}

// The located message of a failed reading pass (the last part of the error text, without its
// closing full stop).
inline std::string LocatedError(const TableDecoder::TemplateSet& set)
{
    const std::u16string& text = set.m_errorText;
    const std::size_t cut = text.rfind(u"\n\n");
    if (cut == std::u16string::npos || text.empty() || text.back() != u'.') {
        return "<no error text> " + N(text);
    }
    return N(text.substr(cut + 2, text.size() - cut - 3));
}

}  // namespace TemplateTest
