/*
 * Builds a tree of typed records from a Smooth Streaming manifest. ParseSmoothStreamingDocument
 * gives a parser and a root to LoadManifestDocument, which fills the root's attributes and then
 * calls HSSParser::ParseChildren. That walk makes a record for a tag it knows, fills it, descends
 * where needed and hands it to the parent's CreateChild, which keeps a copy if the name belongs
 * there. The constructors declare the element names and attribute kinds, so a tag has to be
 * spelled alike in the constructor, in CreateChild and in the walk.
 */
#include "Quillonview/ott/manifest/HssManifest.h"

#include "Quillonview/foundation/XmlException.h"
#include "Quillonview/ott/manifest/ManifestDocument.h"

#include <memory>

namespace Ott::Hss {

namespace {

constexpr std::int32_t T = kXmlAttributeText;
constexpr std::int32_t N = kXmlAttributeNumber;

}  // namespace

Track::Track()
    : XmlObject(u"QualityLevel", XmlAttributeDecls{{u"AudioTag", N},
                                                   {u"Bitrate", N},
                                                   {u"BitsPerSample", N},
                                                   {u"Channels", N},
                                                   {u"CodecPrivateData", T},
                                                   {u"FourCC", T},
                                                   {u"Index", N},
                                                   {u"MaxHeight", N},
                                                   {u"MaxWidth", N},
                                                   {u"PacketSize", N},
                                                   {u"SamplingRate", N},
                                                   {u"NALUnitLengthField", N}})
{
}

TrackFragment::TrackFragment() : XmlObject(u"f", XmlAttributeDecls{{u"i", N}}) {}

StreamFragment::StreamFragment() : XmlObject(u"c", XmlAttributeDecls{{u"t", N}, {u"d", N}, {u"n", N}, {u"r", N}}) {}

void StreamFragment::CreateChild(const XmlObject& child)
{
    if (child.name == u"f")
        m_trackFragments.push_back(CopyAs<TrackFragment>(child));
}

Stream::Stream()
    : XmlObject(u"StreamIndex", XmlAttributeDecls{{u"Chunks", N},
                                                  {u"DisplayHeight", N},
                                                  {u"DisplayWidth", N},
                                                  {u"Language", T},
                                                  {u"MaxHeight", N},
                                                  {u"MaxWidth", N},
                                                  {u"Name", T},
                                                  {u"QualityLevels", N},
                                                  {u"Subtype", T},
                                                  {u"TimeScale", N},
                                                  {u"Type", T},
                                                  {u"Url", T},
                                                  {u"ParentStreamIndex", T},
                                                  {u"ManifestOutput", T}})
{
}

void Stream::CreateChild(const XmlObject& child)
{
    // Fragments and tracks go to separate lists, each in order of arrival; a child with another
    // name is dropped without an error.
    if (child.name == u"c")
        m_fragments.push_back(CopyAs<StreamFragment>(child));
    else if (child.name == u"QualityLevel")
        m_tracks.push_back(CopyAs<Track>(child));
}

ProtectionHeader::ProtectionHeader() : XmlObject(u"ProtectionHeader", XmlAttributeDecls{{u"SystemID", T}}) {}

Protection::Protection() : XmlObject(u"Protection") {}

void Protection::CreateChild(const XmlObject& child)
{
    if (child.name == u"ProtectionHeader")
        m_headers.push_back(CopyAs<ProtectionHeader>(child));
}

// The name given here is the one LoadManifestDocument searches for at the top level. IsLive,
// CanPause and CanSeek are declared as text, so a reader finds them among the text attributes, not
// as booleans.
SmoothStreamingMedia::SmoothStreamingMedia()
    : XmlObject(u"SmoothStreamingMedia", XmlAttributeDecls{{u"MajorVersion", N},
                                                           {u"MinorVersion", N},
                                                           {u"TimeScale", N},
                                                           {u"Duration", N},
                                                           {u"IsLive", T},
                                                           {u"LookAheadFragmentCount", N},
                                                           {u"DVRWindowLength", N},
                                                           {u"CanPause", T},
                                                           {u"CanSeek", T}})
{
    SetNumberAttribute(u"TimeScale", kDefaultTimeScale);
}

void SmoothStreamingMedia::CreateChild(const XmlObject& child)
{
    // StreamIndex elements accumulate, but m_protection holds one record: a second Protection
    // element replaces the first together with its headers.
    if (child.name == u"StreamIndex")
        m_streams.push_back(CopyAs<Stream>(child));
    else if (child.name == u"Protection")
        m_protection = CopyAs<Protection>(child);
}

void HSSParser::ParseChildren(XmlObject& parent)
{
    if (m_element == 0)
        return;
    // m_depth counts the calls that have entered an element and not yet left it, so the call for
    // the root sees 0. The check bounds the recursion within the walk itself.
    if (m_depth >= kMaxManifestDepth)
        throw XmlException("Error: XML nesting too deep");
    if (!IntoElement())
        return;
    // Raised only once IntoElement has succeeded, so the early returns above leave the count
    // balanced with the decrement and OutOfElement at the end.
    ++m_depth;
    while (FindElement()) {
        const std::u16string tag = GetTagName();
        std::unique_ptr<XmlObject> element;
        // Set only for StreamIndex and Protection. The other known elements give their attributes
        // and text, and what lies below them is not walked.
        bool descend = false;
        if (tag == u"StreamIndex") {
            element = std::make_unique<Stream>();
            descend = true;
        } else if (tag == u"QualityLevel") {
            element = std::make_unique<Track>();
        } else if (tag == u"c") {
            element = std::make_unique<StreamFragment>();
        } else if (tag == u"f") {
            element = std::make_unique<TrackFragment>();
        } else if (tag == u"Protection") {
            element = std::make_unique<Protection>();
            descend = true;
        } else if (tag == u"ProtectionHeader") {
            element = std::make_unique<ProtectionHeader>();
        } else {
            // An unknown element is passed over with its whole subtree.
            continue;
        }
        // Attributes and text are read while the parser still stands on this element, before a
        // descent moves its position.
        ReadAttributes(*element);
        element->text = GetNodeData(m_element);
        if (descend)
            ParseChildren(*element);
        // This must follow the descent: CreateChild stores a copy, so children added to the
        // element afterwards would be lost. A known tag in the wrong place, such as "c" directly
        // under the root, is built and then ignored here.
        parent.CreateChild(*element);
    }
    --m_depth;
    OutOfElement();
}

SmoothStreamingMedia ParseSmoothStreamingDocument(std::u16string_view text)
{
    HSSParser parser;
    SmoothStreamingMedia root;
    // The document's TimeScale, when it has one, replaces the default.
    root.numberAttributes.erase(u"TimeScale");
    LoadManifestDocument(parser, text, root);
    // The key is missing at this point only if loading did not set it, so a TimeScale given by the
    // document is left alone.
    if (!root.numberAttributes.count(u"TimeScale"))
        root.SetNumberAttribute(u"TimeScale", kDefaultTimeScale);
    return root;
}

}  // namespace Ott::Hss
