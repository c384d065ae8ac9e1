// Loading of the template documents into a decoder's set: the built-in resources in their order,
// then every custom ".xml" file of the custom folders; the table_id_ext layouts and the final
// resolution of the set; and the MPEG-H restyling of a loaded set.

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <algorithm>
#include "platform/res/Resources.h"

#include <filesystem>
#include <system_error>

namespace TableDecoder {

// The order matters to the loader: ReadBuiltInTemplates takes the default presentation from the
// first entry, and LoadTemplateDocuments copies the table trees of the first three under the
// groups. No custom folders are set here.
TemplateSources TemplateSources::Program()
{
    TemplateSources sources;
    sources.builtIn = {
        {315, u"Mp2PsiTempl.xml"},   {314, u"DvbSiTempl.xml"}, {312, u"AtscPsipTempl.xml"},
        {331, u"IsdbAribTempl.xml"}, {317, u"MhasTempl.xml"},
    };
    return sources;
}

TemplateSources TemplateSources::ProgramPresent()
{
    TemplateSources sources = Program();
    // Removes entries whose resource cannot be found and keeps the rest in order, so the entry
    // that comes first afterwards is the one read for the default presentation.
    std::erase_if(sources.builtIn,
                  [](const BuiltIn& document) { return Platform::FindResource("ZIP", document.resource) == nullptr; });
    return sources;
}

// Appends to the list without clearing it, so several folders can be gathered in turn. The order
// within a folder is whatever the directory iterator yields, and custom documents are later read
// in that order.
void FindCustomTemplateFiles(const std::u16string& folder, std::vector<std::u16string>& files)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(WideText::ToUtf8(folder));
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    // A folder that cannot be opened adds no files and raises no error.
    if (error) {
        return;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            return;
        }
        std::error_code typeError;
        const fs::file_status status = it->status(typeError);
        if (typeError) {
            // An entry that no longer resolves, such as a link to a missing target, is passed
            // over. Any other status error ends the search of this folder, and the files found so
            // far stay in the list.
            if (typeError == std::errc::no_such_file_or_directory) {
                continue;
            }
            return;
        }
        // The comparison is case-sensitive: "a.xml" is taken, "a.XML" is not.
        if (fs::is_regular_file(status) && it->path().extension().string() == ".xml") {
            files.push_back(WideText::FromUtf8(it->path().string()));
        }
    }
}

// Loads all documents, built-in and custom, before the first one is read into the set.
void Mp2TableDecoder::LoadTemplates(const TemplateSources& sources)
{
    std::vector<TemplateDocument> builtIn;
    for (const auto& entry : sources.builtIn) {
        builtIn.push_back(MarkupResource::LoadFromResource(entry.resource, entry.name));
    }
    std::vector<std::u16string> files;
    for (const auto& folder : sources.customFolders) {
        FindCustomTemplateFiles(folder, files);
    }
    std::vector<TemplateDocument> custom;
    for (const auto& file : files) {
        custom.push_back(MarkupResource::LoadFromFile(file));
    }
    LoadTemplateDocuments(builtIn, custom);
}

void Mp2TableDecoder::LoadTableKeys(const TemplateSources& sources)
{
    // Has to be set before loading so that it is in force while the templates are read.
    // TemplateSet::Clear() switches it off again.
    m_set->m_keysOnly = true;
    LoadTemplates(sources);
}

// Reads built-in documents first, because they supply the default formats that custom ones start
// from, then custom ones, then derives what needs the complete set. Failures leave as wide text;
// the two reading passes have already put the finished message in m_errorText.
void Mp2TableDecoder::LoadTemplateDocuments(const std::vector<TemplateDocument>& builtIn,
                                            const std::vector<TemplateDocument>& custom)
{
    if (!m_set->ReadBuiltInTemplates(builtIn)) {
        throw m_set->m_errorText;
    }
    if (!m_set->ReadCustomTemplates(custom)) {
        throw m_set->m_errorText;
    }
    // Rebuilt from scratch after both passes, so that custom tables are covered and a repeated
    // load does not double the list. Tables with an empty layout get no entry.
    m_set->m_tableIdExtLayouts.clear();
    for (const auto& table : m_set->m_tableTemplates) {
        TableIdExtLayout layout = m_set->GetTableIdExtLayout(*table);
        if (!layout.IsEmpty()) {
            m_set->m_tableIdExtLayouts.push_back(std::move(layout));
        }
    }
    // Only the first three built-in documents' trees are copied under table groups.
    std::vector<TemplateDocument> finalizing(builtIn.begin(),
                                             builtIn.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min<std::size_t>(3, builtIn.size())));
    // Custom documents are added without a limit: five built-in and two custom documents give 3 +
    // 2 = 5 to finalize.
    finalizing.insert(finalizing.end(), custom.begin(), custom.end());
    // Finalize does not go through StoreError, so its errors get their heading here.
    try {
        m_set->Finalize(finalizing);
    } catch (const std::u16string& error) {
        throw u"FATAL ERROR while reading table and descriptor files:\n" + error + u".";
    }
}

// ---- MPEG-H restyling ------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kGrey = 0x929290;
constexpr std::uint32_t kTemplateBlue = 0xA06000;

// Changes only formats whose bold flag and colour still equal the set's defaults; a style a
// template chose for itself stays. It holds references into the set, so the set must outlive it.
struct Restyler {
    const DefaultFormats& formats;
    const std::u16string& separator;

    void Presentation(TableDecoder::Presentation& p) const
    {
        if (p.prefixBold == formats.prefix.bold && p.prefixColour == formats.prefix.colour) {
            p.prefixBold = true;
            p.prefixColour = kGrey;
        }
        if (p.valueBold == formats.value.bold && p.valueColour == formats.value.colour) {
            p.valueBold = true;
            p.valueColour = kTemplateBlue;
        }
        // Cuts the prefix at the first separator and ends it with two blanks: with the separator "
        // = ", "Length = " becomes "Length" and two blanks. An empty separator would be found at
        // position 0 and wipe the whole prefix, hence the test.
        if (!separator.empty()) {
            const std::size_t at = p.prefixText.find(separator);
            if (at != std::u16string::npos) {
                p.prefixText.resize(at);
                p.prefixText += u"  ";
            }
        }
    }

    // With compareIcon set, a format with an icon of its own is left alone entirely, its bold flag
    // and colour included.
    void Format(TextFormat& format, const TextFormat& reference, bool compareIcon) const
    {
        if (format.bold == reference.bold && format.colour == reference.colour &&
            (!compareIcon || format.icon == reference.icon)) {
            format.bold = true;
            format.colour = kGrey;
            format.icon = -1;
        }
    }

    // Walks the element tree recursively. The casts rely on m_kind matching the element's class,
    // and kinds not listed are left as they are.
    void Body(SyntaxList& body) const
    {
        for (auto& element : body) {
            switch (element->m_kind) {
            case kElementIf: {
                auto& e = static_cast<IfEl&>(*element);
                Body(e.m_thenList);
                Body(e.m_elseList);
                break;
            }
            case kElementLoop: {
                auto& e = static_cast<LoopEl&>(*element);
                Format(e.m_headerText, formats.loopHeader, true);
                Format(e.m_emptyText, formats.loopEmpty, true);
                // Compared with the value default, yet it turns grey like the loop's header and
                // empty texts, not blue like other values.
                Format(e.m_fixedEntryText, formats.value, true);
                Presentation(e.m_entryPresentation);
                Body(e.m_body);
                break;
            }
            case kElementMacro: {
                auto& e = static_cast<MacroEl&>(*element);
                // Only the macro's own prefix is handled here; what it contains follows through
                // the recursion.
                if (e.m_prefix.bold == formats.prefix.bold && e.m_prefix.colour == formats.prefix.colour) {
                    e.m_prefix.bold = true;
                    e.m_prefix.colour = kGrey;
                }
                Body(e.m_body);
                break;
            }
            case kElementMultStringStruct: {
                auto& e = static_cast<MultStringStructEl&>(*element);
                Presentation(e.m_language);
                Presentation(e.m_mode);
                Presentation(e.m_type);
                Presentation(e.m_text);
                break;
            }
            case kElementVariableAssignment:
                Presentation(static_cast<VarAssignEl&>(*element).m_presentation);
                break;
            case kElementField:
            // Elements of this kind are cast to FieldEl as well, so they must remain that class or
            // derive from it.
            case kElementEndOfHeader:
                Presentation(static_cast<FieldEl&>(*element).m_presentation);
                break;
            default:
                break;
            }
        }
    }
};

}  // namespace

// Changes the loaded templates in place, so the set must already be filled and its defaults read.
// Templates of other standards are not touched.
void RestyleMpegH(TemplateSet& set)
{
    const Restyler restyler{set.m_formats, set.m_prefixValSep};
    for (auto& table : set.m_tableTemplates) {
        if (table->m_standard == kStandardMpegH) {
            restyler.Body(table->m_body);
        }
    }
    for (auto& [key, entry] : set.m_descriptors) {
        for (auto& variant : entry->variants) {
            // Variants under one key are tested one by one, since each carries its own standard.
            if (variant->m_standard != kStandardMpegH) {
                continue;
            }
            // The name is recoloured only while it still has the table header default; its text
            // and icon stay.
            if (variant->m_longName.bold == set.m_formats.tableHeader.bold &&
                variant->m_longName.colour == set.m_formats.tableHeader.colour) {
                variant->m_longName.bold = true;
                variant->m_longName.colour = kTemplateBlue;
            }
            restyler.Body(variant->m_body);
        }
    }
}

}  // namespace TableDecoder
