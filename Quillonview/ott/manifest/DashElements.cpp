/*
 * Defines the element types of the DASH manifest tree on top of the generic XmlObject. Each
 * constructor hands over its element name and a table of attributes with their value types, and a
 * derived element adds its own table to that of its base. The CreateChild methods sort generic
 * child objects by element name into typed members: elements that may repeat are appended to
 * lists, single ones fill or replace one member. Values stay as the manifest gives them, so
 * defaults, durations and inheritance between levels are left to the code that reads the tree.
 */
#include "Quillonview/ott/manifest/DashElements.h"
#include "Quillonview/ott/manifest/ManifestDocument.h"

#include <utility>

namespace Ott::Dash {

namespace {

// Short names keep the tables below readable. The type chosen matters to readers, because text,
// number and boolean attributes are kept in separate collections of an XmlObject.
constexpr std::int32_t T = kXmlAttributeText;
constexpr std::int32_t N = kXmlAttributeNumber;
constexpr std::int32_t B = kXmlAttributeBool;

// Converts the generic child to its typed record and adds it at the end, so each list keeps
// document order. The manifest's order of Periods and segments depends on this.
template <class Record>
void AppendAs(std::vector<Record>& list, const XmlObject& child)
{
    list.push_back(CopyAs<Record>(child));
}

// Shared by every element derived from RepresentationBase. Frame rates are text because DASH
// allows fractions such as "30000/1001", which a whole number could not hold.
XmlAttributeDecls RepresentationBaseDecls()
{
    return {{u"profiles", T},        {u"width", N},          {u"height", N},          {u"sar", T},
            {u"frameRate", T},       {u"audioSamplingRate", T}, {u"mimeType", T},     {u"segmentProfiles", T},
            {u"codecs", T},          {u"maximumSAPPeriod", T}, {u"startWithSAP", T},  {u"maxPlayoutRate", T},
            {u"codingDependency", N}, {u"scanType", T}};
}

// Joins an element's own attributes with those of its base. Constructors call it at each level, so
// a table grows along the inheritance chain.
XmlAttributeDecls With(XmlAttributeDecls own, const XmlAttributeDecls& base)
{
    return CombineAttributeDecls(own, base);
}

// A function rather than a global table, so building an element does not depend on the
// initialization order of globals.
XmlAttributeDecls SegmentBaseDecls()
{
    return {{u"timescale", N},       {u"presentationTimeOffset", N}, {u"indexRange", T},
            {u"indexRangeExact", T}, {u"availabilityTimeOffset", T}, {u"availabilityTimeComplete", T}};
}

XmlAttributeDecls UrlDecls()
{
    return {{u"sourceURL", T}, {u"range", T}};
}

}  // namespace

// ---- URL-type elements ----------------------------------------------------------------------------

Url::Url() : XmlObject(u"URL", UrlDecls()) {}
// For elements that share the URL attributes under another name, such as Initialization, whose
// range attribute the segment generator reads.
Url::Url(std::u16string elementName, XmlAttributeDecls decls)
    : XmlObject(std::move(elementName), With(std::move(decls), UrlDecls()))
{
}
Initialization::Initialization() : Url(u"Initialization", {}) {}
RepresentationIndex::RepresentationIndex() : Url(u"RepresentationIndex", {}) {}

// Here availabilityTimeOffset is declared as a decimal and availabilityTimeComplete as a boolean,
// while SegmentBase declares both names as text. Code that reads them has to follow the element it
// holds.
BaseUrl::BaseUrl()
    : XmlObject(u"BaseURL", XmlAttributeDecls{{u"serviceLocation", T},
                                              {u"byteRange", T},
                                              {u"availabilityTimeOffset", kXmlAttributeDecimal},
                                              {u"availabilityTimeComplete", B}})
{
}

SegmentUrl::SegmentUrl()
    : XmlObject(u"SegmentURL", XmlAttributeDecls{{u"media", T}, {u"mediaRange", T}, {u"index", T}, {u"indexRange", T}})
{
}

Segment::Segment() : XmlObject(u"S", XmlAttributeDecls{{u"t", N}, {u"d", N}, {u"r", N}}) {}

SegmentTimeline::SegmentTimeline() : XmlObject(u"SegmentTimeline") {}

// Each S element becomes one entry, and none is expanded into several segments here. Other
// children are ignored.
void SegmentTimeline::CreateChild(const XmlObject& child)
{
    if (child.name == u"S")
        AppendAs(m_segments, child);
}

SegmentBase::SegmentBase() : SegmentBase(u"SegmentBase", {}) {}
// Derived elements come in here with their own name and extra attributes; the default constructor
// uses the same path with none to add.
SegmentBase::SegmentBase(std::u16string elementName, XmlAttributeDecls decls)
    : XmlObject(std::move(elementName), With(std::move(decls), SegmentBaseDecls()))
{
}

// Both children are filled in place, since an element has one of each. Other names are ignored.
void SegmentBase::CreateChild(const XmlObject& child)
{
    if (child.name == u"Initialization")
        m_initialization.Assign(child);
    else if (child.name == u"RepresentationIndex")
        m_representationIndex.Assign(child);
}

MultipleSegmentBase::MultipleSegmentBase() : MultipleSegmentBase(u"MultipleSegmentBase", {}) {}
// Second link of the chain: a SegmentTemplate ends up with its own 4 attributes, these 2 and the 6
// of SegmentBase, 12 in all.
MultipleSegmentBase::MultipleSegmentBase(std::u16string elementName, XmlAttributeDecls decls)
    : SegmentBase(std::move(elementName), With(std::move(decls), {{u"duration", N}, {u"startNumber", N}}))
{
}

// The final branch hands on what this level does not know. Without it, Initialization and
// RepresentationIndex inside a SegmentTemplate would be lost.
void MultipleSegmentBase::CreateChild(const XmlObject& child)
{
    if (child.name == u"SegmentTimeline")
        m_segmentTimeline = CopyAs<SegmentTimeline>(child);
    else if (child.name == u"BitstreamSwitching")
        m_bitstreamSwitching.Assign(child);
    else
        SegmentBase::CreateChild(child);
}

// The initialization attribute is separate from the Initialization child, which goes to the
// inherited m_initialization. The same holds for the bitstreamSwitching attribute and the
// BitstreamSwitching child, so readers must look in the right place.
SegmentTemplate::SegmentTemplate()
    : MultipleSegmentBase(u"SegmentTemplate",
                          {{u"media", T}, {u"index", T}, {u"initialization", T}, {u"bitstreamSwitching", T}})
{
}

SegmentList::SegmentList() : MultipleSegmentBase(u"SegmentList", {{u"xlink:href", T}, {u"xlink:actuate", T}}) {}

void SegmentList::CreateChild(const XmlObject& child)
{
    if (child.name == u"SegmentURL")
        AppendAs(m_segmentUrls, child);
}

// ---- descriptors -----------------------------------------------------------------------------------

Descriptor::Descriptor() : Descriptor(u"Descriptor") {}
// The scheme, value and id attributes are common to the descriptors, so a descriptor with another
// element name just passes that name and any attributes of its own.
Descriptor::Descriptor(std::u16string elementName, XmlAttributeDecls decls)
    : XmlObject(std::move(elementName), With(std::move(decls), {{u"schemeIdUri", T}, {u"value", T}, {u"id", T}}))
{
}

// ---- adaptation sets and representations ---------------------------------------------------------

RepresentationBase::RepresentationBase() : XmlObject(u"RepresentationBase", RepresentationBaseDecls()) {}
RepresentationBase::RepresentationBase(std::u16string elementName, XmlAttributeDecls decls)
    : XmlObject(std::move(elementName), With(std::move(decls), RepresentationBaseDecls()))
{
}

// Handles the children common to adaptation sets, representations and sub-representations. Derived
// classes test their own names first and then call this one, so a new common child needs adding
// here just once.
void RepresentationBase::CreateChild(const XmlObject& child)
{
    const std::u16string& n = child.name;
    if (n == u"FramePacking")
        AppendAs(m_framePackings, child);
    else if (n == u"AudioChannelConfiguration")
        AppendAs(m_audioChannelConfigurations, child);
    else if (n == u"ContentProtection")
        AppendAs(m_contentProtections, child);
    else if (n == u"EssentialProperty")
        AppendAs(m_essentialProperties, child);
    else if (n == u"SupplementalProperty")
        AppendAs(m_supplementalProperties, child);
    else if (n == u"InbandEventStream")
        AppendAs(m_inbandEventStreams, child);
}

ContentComponent::ContentComponent()
    : XmlObject(u"ContentComponent",
                XmlAttributeDecls{{u"id", N}, {u"lang", T}, {u"contentType", T}, {u"par", T}})
{
}

SubRepresentation::SubRepresentation()
    : RepresentationBase(u"SubRepresentation",
                         {{u"level", N}, {u"dependencyLevel", T}, {u"bandwidth", N}, {u"contentComponent", T}})
{
}

// The id is text, as DASH allows ids such as "v1", and the segment generator compares it as a
// string. AdaptationSet and ContentComponent declare their id as a number instead.
Representation::Representation()
    : RepresentationBase(u"Representation", {{u"id", T},
                                              {u"bandwidth", N},
                                              {u"qualityRanking", N},
                                              {u"dependencyId", T},
                                              {u"mediaStreamStructureId", T}})
{
}

// BaseURL and SubRepresentation collect in lists, while a second SegmentBase, SegmentList or
// SegmentTemplate replaces the first. The last branch keeps common children such as
// ContentProtection from being dropped.
void Representation::CreateChild(const XmlObject& child)
{
    const std::u16string& n = child.name;
    if (n == u"BaseURL")
        AppendAs(m_baseUrls, child);
    else if (n == u"SubRepresentation")
        AppendAs(m_subRepresentations, child);
    else if (n == u"SegmentBase")
        m_segmentBase = CopyAs<SegmentBase>(child);
    else if (n == u"SegmentList")
        m_segmentList = CopyAs<SegmentList>(child);
    else if (n == u"SegmentTemplate")
        m_segmentTemplate = CopyAs<SegmentTemplate>(child);
    else
        RepresentationBase::CreateChild(child);
}

// The bitstreamSwitching attribute is a boolean here but text in Period and SegmentTemplate, so
// one lookup does not serve all three.
AdaptationSet::AdaptationSet()
    : RepresentationBase(u"AdaptationSet", {{u"xlink:href", T},
                                             {u"xlink:actuate", T},
                                             {u"id", N},
                                             {u"group", N},
                                             {u"lang", T},
                                             {u"contentType", T},
                                             {u"par", T},
                                             {u"minBandwidth", N},
                                             {u"maxBandwidth", N},
                                             {u"minWidth", N},
                                             {u"maxWidth", N},
                                             {u"minHeight", N},
                                             {u"maxHeight", N},
                                             {u"minFrameRate", T},
                                             {u"maxFrameRate", T},
                                             {u"segmentAlignment", B},
                                             {u"subsegmentAlignment", N},
                                             {u"subsegmentStartsWithSAP", N},
                                             {u"bitstreamSwitching", B}})
{
}

// Segment information found at this level stays in the set and is not copied into its
// Representations, whatever the order of the children. Names not matched here go on to the base
// class.
void AdaptationSet::CreateChild(const XmlObject& child)
{
    const std::u16string& n = child.name;
    if (n == u"Accessibility")
        AppendAs(m_accessibilities, child);
    else if (n == u"Role")
        AppendAs(m_roles, child);
    else if (n == u"Rating")
        AppendAs(m_ratings, child);
    else if (n == u"Viewpoint")
        AppendAs(m_viewpoints, child);
    else if (n == u"ContentComponent")
        AppendAs(m_contentComponents, child);
    else if (n == u"BaseURL")
        AppendAs(m_baseUrls, child);
    else if (n == u"SegmentBase")
        m_segmentBase = CopyAs<SegmentBase>(child);
    else if (n == u"SegmentList")
        m_segmentList = CopyAs<SegmentList>(child);
    else if (n == u"SegmentTemplate")
        m_segmentTemplate = CopyAs<SegmentTemplate>(child);
    else if (n == u"Representation")
        AppendAs(m_representations, child);
    else
        RepresentationBase::CreateChild(child);
}

// ---- the upper levels ------------------------------------------------------------------------------

Range::Range() : XmlObject(u"Range", XmlAttributeDecls{{u"starttime", T}, {u"duration", T}}) {}
Event::Event() : XmlObject(u"Event", XmlAttributeDecls{{u"presentationTime", N}, {u"duration", N}, {u"id", N}}) {}
Subset::Subset() : XmlObject(u"Subset", XmlAttributeDecls{{u"contains", T}, {u"id", T}}) {}
Location::Location() : XmlObject(u"Location") {}

EventStream::EventStream()
    : XmlObject(u"EventStream", XmlAttributeDecls{{u"schemeIdUri", T}, {u"value", T}, {u"timescale", N}})
{
}

// Event times are kept in units of the stream's timescale: a presentationTime of 180000 with a
// timescale of 90000 means 2 seconds. Readers need the parent EventStream to convert them.
void EventStream::CreateChild(const XmlObject& child)
{
    if (child.name == u"Event")
        AppendAs(m_events, child);
}

Metrics::Metrics() : XmlObject(u"Metrics", XmlAttributeDecls{{u"metrics", T}}) {}

// Both kinds of child may repeat and go to separate lists, so their order relative to each other
// is not kept.
void Metrics::CreateChild(const XmlObject& child)
{
    if (child.name == u"Reporting")
        AppendAs(m_reportings, child);
    else if (child.name == u"Range")
        AppendAs(m_ranges, child);
}

ProgramInformation::ProgramInformation()
    : XmlObject(u"ProgramInformation", XmlAttributeDecls{{u"lang", T}, {u"moreInformationURL", T}})
{
}

// One member per child name, filled in place; other children are ignored.
void ProgramInformation::CreateChild(const XmlObject& child)
{
    if (child.name == u"Title")
        m_title.Assign(child);
    else if (child.name == u"Source")
        m_source.Assign(child);
    else if (child.name == u"Copyright")
        m_copyright.Assign(child);
}

// The start and duration attributes stay as ISO 8601 text such as "PT10S", so they need parsing
// before any arithmetic.
Period::Period()
    : XmlObject(u"Period", XmlAttributeDecls{{u"xlink:href", T},
                                             {u"xlink:actuate", T},
                                             {u"id", T},
                                             {u"start", T},
                                             {u"duration", T},
                                             {u"bitstreamSwitching", T}})
{
}

// AssetIdentifier, SegmentList and SegmentTemplate are single and replaced when repeated; the
// other names matched here are appended. Names not matched go to the generic XmlObject handling.
void Period::CreateChild(const XmlObject& child)
{
    const std::u16string& n = child.name;
    if (n == u"AdaptationSet")
        AppendAs(m_adaptationSets, child);
    else if (n == u"BaseURL")
        AppendAs(m_baseUrls, child);
    else if (n == u"SegmentList")
        m_segmentList = CopyAs<SegmentList>(child);
    else if (n == u"SegmentTemplate")
        m_segmentTemplate = CopyAs<SegmentTemplate>(child);
    else if (n == u"AssetIdentifier")
        m_assetIdentifier = CopyAs<AssetIdentifier>(child);
    else if (n == u"EventStream")
        AppendAs(m_eventStreams, child);
    else if (n == u"Subset")
        AppendAs(m_subsets, child);
    else
        XmlObject::CreateChild(child);
}

// Selects sets by a word contained in the MIME type: "video" finds "video/mp4". The result holds
// copies, so changes to them do not reach the Period. An empty word matches every set, since find
// gives position 0 for it.
std::vector<AdaptationSet> Period::GetAdaptationSets(const std::u16string& word) const
{
    std::vector<AdaptationSet> sets;
    for (const AdaptationSet& set : m_adaptationSets) {
        // The set's own type is tried first, because DASH lets a manifest give mimeType on the set
        // or on each Representation.
        bool match = set.GetMimeType().find(word) != std::u16string::npos;
        for (const Representation& representation : set.m_representations) {
            // One match is enough. The whole set is then returned, including Representations whose
            // own type does not contain the word.
            if (match)
                break;
            match = representation.GetMimeType().find(word) != std::u16string::npos;
        }
        if (match)
            sets.push_back(set);
    }
    return sets;
}

// Dates and durations are declared as text and kept unparsed, so an absent attribute can be told
// from a zero duration.
MPD::MPD()
    : XmlObject(u"MPD", XmlAttributeDecls{{u"id", T},
                                          {u"profiles", T},
                                          {u"type", T},
                                          {u"availabilityStartTime", T},
                                          {u"availabilityEndTime", T},
                                          {u"publishTime", T},
                                          {u"mediaPresentationDuration", T},
                                          {u"minimumUpdatePeriod", T},
                                          {u"minBufferTime", T},
                                          {u"timeShiftBufferDepth", T},
                                          {u"suggestedPresentationDelay", T},
                                          {u"maxSegmentDuration", T},
                                          {u"maxSubsegmentDuration", T}})
{
}

// Periods are appended in document order, which the segment generator follows when it walks them.
// Names not matched here are ignored.
void MPD::CreateChild(const XmlObject& child)
{
    const std::u16string& n = child.name;
    if (n == u"Period")
        AppendAs(m_periods, child);
    else if (n == u"ProgramInformation")
        AppendAs(m_programInformation, child);
    else if (n == u"BaseURL")
        AppendAs(m_baseUrls, child);
    else if (n == u"Location")
        AppendAs(m_locations, child);
    else if (n == u"Metrics")
        AppendAs(m_metrics, child);
}

// An href that is present but empty counts as none.
bool HasXlinkHref(const XmlObject& element)
{
    return !element.GetAttribute(u"xlink:href").empty();
}

// Members held by value, such as a Representation's m_segmentBase, exist even if the manifest has
// no such element, so presence is judged by content. Any attribute or text is enough. Children are
// not looked at, so an element with nothing but children counts as absent.
bool IsPresent(const XmlObject& element)
{
    return !element.textAttributes.empty() || !element.numberAttributes.empty() || !element.boolAttributes.empty() ||
           !element.text.empty();
}

}  // namespace Ott::Dash
