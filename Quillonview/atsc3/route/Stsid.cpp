/*
 * Parses an S-TSID text into typed records and, in a second pass over the same text, into a
 * generic element tree. The typed pass uses one Markup cursor: each reader takes the attributes of
 * the element the cursor stands on, then ForEachSlsChild steps through the children and returns
 * the cursor to the parent, so a reader must be called while the cursor is on its own element.
 * Control descends from session to channel to source and repair flow. Absent or empty attributes
 * leave the defaults of the record.
 */
#include "Quillonview/atsc3/route/Stsid.h"

#include "Quillonview/atsc3/route/SignalingAttributes.h"
#include "Quillonview/atsc3/route/XmlObjectsEqual.h"
#include "Quillonview/foundation/XmlException.h"

namespace Atsc3 {

bool StsidFdtInstance::operator==(const StsidFdtInstance& o) const
{
    // Written out by hand because one member is left out; a new member of the struct takes part in
    // the comparison only once it is added here.
    return expires == o.expires && complete == o.complete && contentType == o.contentType &&
           contentEncoding == o.contentEncoding && fecEncodingId == o.fecEncodingId &&
           fecInstanceId == o.fecInstanceId && maxSourceBlockLength == o.maxSourceBlockLength &&
           encodingSymbolLength == o.encodingSymbolLength &&
           maxNumberOfEncodingSymbols == o.maxNumberOfEncodingSymbols && schemeSpecificInfo == o.schemeSpecificInfo;
}

bool Stsid::operator==(const Stsid& o) const
{
    // The typed members come first, so the tree walk runs only when they are equal. The tree then
    // catches differences that no typed comparison sees, such as a changed file list.
    return serviceId == o.serviceId && sessions == o.sessions && XmlObjectsEqual(tree, o.tree);
}

namespace {

// Shared by the file entries and the FDT instance, which carry the same attributes. Values found
// on the instance are not copied down to its files. The encoding ID takes an automatic base and is
// cut to 8 bits, while the numbers after it are plain decimal: "0x10" is 16 for the first but 0
// for the others.
void ReadFecOti(const Markup& document, std::optional<std::uint8_t>& encodingId, std::optional<std::int64_t>& instanceId,
                std::optional<std::int64_t>& maxSourceBlockLength, std::optional<std::int64_t>& encodingSymbolLength,
                std::optional<std::int64_t>& maxNumberOfEncodingSymbols, std::optional<std::u16string>& schemeSpecific)
{
    ReadSlsNumber(document, u"FEC-OTI-FEC-Encoding-ID", encodingId);
    ReadSlsDecimal64(document, u"FEC-OTI-FEC-Instance-ID", instanceId);
    ReadSlsDecimal64(document, u"FEC-OTI-Maximum-Source-Block-Length", maxSourceBlockLength);
    ReadSlsDecimal64(document, u"FEC-OTI-Encoding-Symbol-Length", encodingSymbolLength);
    ReadSlsDecimal64(document, u"FEC-OTI-Max-Number-of-Encoding-Symbols", maxNumberOfEncodingSymbols);
    ReadSlsText(document, u"FEC-OTI-Scheme-Specific-Info", schemeSpecific);
}

StsidFile ReadStsidFile(Markup& document)
{
    StsidFile file;
    ReadSlsText(document, u"Content-Location", file.contentLocation);
    const std::u16string toi = SlsAttribute(document, u"TOI");
    // The member is not optional, so a missing TOI and a TOI of "0" both end as 0. The 64-bit
    // value is cut to 32 bits: 4294967297 becomes 1.
    if (!toi.empty())
        file.toi = static_cast<std::uint32_t>(ReadDecimal64(toi));
    ReadSlsDecimal64(document, u"Content-Length", file.contentLength);
    ReadSlsDecimal64(document, u"Transfer-Length", file.transferLength);
    ReadSlsText(document, u"Content-Type", file.contentType);
    ReadSlsText(document, u"Content-Encoding", file.contentEncoding);
    ReadSlsText(document, u"Content-MD5", file.contentMd5);
    ReadFecOti(document, file.fecEncodingId, file.fecInstanceId, file.maxSourceBlockLength, file.encodingSymbolLength,
               file.maxNumberOfEncodingSymbols, file.schemeSpecificInfo);
    return file;
}

StsidFdtInstance ReadStsidFdtInstance(Markup& document)
{
    StsidFdtInstance instance;
    ReadSlsText(document, u"Expires", instance.expires);
    ReadSlsBool(document, u"Complete", instance.complete);
    ReadSlsText(document, u"Content-Type", instance.contentType);
    ReadSlsText(document, u"Content-Encoding", instance.contentEncoding);
    ReadFecOti(document, instance.fecEncodingId, instance.fecInstanceId, instance.maxSourceBlockLength,
               instance.encodingSymbolLength, instance.maxNumberOfEncodingSymbols, instance.schemeSpecificInfo);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        // A namespace prefix is dropped before the comparison: in "fdt:File" the colon is at index
        // 3, so the text from index 4, "File", is compared. Without a colon the whole tag is used.
        const std::size_t colon = tag.find(u':');
        const std::u16string_view local = colon == std::u16string::npos ? std::u16string_view(tag)
                                                                        : std::u16string_view(tag).substr(colon + 1);
        if (local == u"File")
            instance.files.push_back(ReadStsidFile(document));
    });
    return instance;
}

StsidEfdt ReadStsidEfdt(Markup& document)
{
    StsidEfdt efdt;
    ReadSlsNumber(document, u"tsi", efdt.tsi);
    ReadSlsText(document, u"idRef", efdt.idRef);
    ReadSlsNumber(document, u"version", efdt.version);
    ReadSlsNumber(document, u"maxExpiresDelta", efdt.maxExpiresDelta);
    ReadSlsNumber(document, u"maxTransportSize", efdt.maxTransportSize);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"FileTemplate") {
            std::u16string text = SlsElementText(document);
            if (!text.empty())
                efdt.fileTemplate = std::move(text);
        } else if (tag == u"FDT-Instance" || tag == u"FDTParameters") {
            // Both element names fill the same member. If an EFDT holds more than one of them, the
            // last replaces the earlier ones whole; their attributes and files are not merged.
            efdt.fdtInstance = ReadStsidFdtInstance(document);
        }
    });
    return efdt;
}

StsidPayload ReadStsidPayload(Markup& document)
{
    StsidPayload payload;
    // The numeric fields of the payload are 8 bits wide, and larger values are cut: "257" becomes
    // 1.
    ReadSlsNumber(document, u"codePoint", payload.codePoint);
    ReadSlsNumber(document, u"formatId", payload.formatId);
    // The fragmentation type's attribute is "frag", as ATSC A/331 names it and S-TSIDs on air write it.
    ReadSlsNumber(document, u"frag", payload.fragmentation);
    // A boolean of the schema: "1" and "true" are true, "0" and "false" false.
    const std::u16string order = SlsAttribute(document, u"order");
    // ReadSlsBool does not fit here, since it would leave "1" and "0" unread. A missing attribute
    // keeps the default of false.
    if (!order.empty())
        payload.order = !(order == u"0" || order == u"false" || order == u"FALSE");
    ReadSlsNumber(document, u"srcFecPayloadId", payload.srcFecPayloadId);
    ReadSlsText(document, u"fecParams", payload.fecParams);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"FECParams") {
            std::u16string text = SlsElementText(document);
            // The FEC parameters can come as an attribute or as a child element. The child is read
            // later, so its text wins; an empty child keeps the attribute's value.
            if (!text.empty())
                payload.fecParams = std::move(text);
        }
    });
    return payload;
}

StsidSrcFlow ReadStsidSrcFlow(Markup& document)
{
    StsidSrcFlow flow;
    // This optional starts as false and not as empty, so a flow without the attribute still holds
    // a value.
    ReadSlsBool(document, u"rt", flow.rt);
    ReadSlsNumber(document, u"minBuffSize", flow.minBuffSize);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"EFDT") {
            flow.efdt = ReadStsidEfdt(document);
        } else if (tag == u"ContentInfo") {
            std::u16string text = SlsElementText(document);
            if (!text.empty())
                flow.contentInfo = std::move(text);
        } else if (tag == u"Payload") {
            flow.payload = ReadStsidPayload(document);
        }
    });
    return flow;
}

// The cursor does not move here, since only attributes are read; hence the const document, unlike
// the readers that visit children.
StsidProtectedObject ReadStsidProtectedObject(const Markup& document)
{
    StsidProtectedObject object;
    ReadSlsText(document, u"sessionDescription", object.sessionDescription);
    ReadSlsNumber(document, u"tsi", object.tsi);
    ReadSlsText(document, u"sourceTOI", object.sourceToi);
    // The size of the FEC transport object, "fecTransportObjectSize" as ATSC A/331 names it.
    ReadSlsNumber(document, u"fecTransportObjectSize", object.fecTransportObjectSize);
    return object;
}

StsidFecParameters ReadStsidFecParameters(Markup& document)
{
    StsidFecParameters parameters;
    // The delay is a plain number that stays 0 when absent, while the two values after it are
    // optional and keep absence apart from a written 0.
    ReadSlsNumber(document, u"maximumDelay", parameters.maximumDelay);
    ReadSlsNumber(document, u"overhead", parameters.overhead);
    ReadSlsNumber(document, u"minBuffSize", parameters.minBuffSize);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"ProtectedObject")
            parameters.protectedObjects.push_back(ReadStsidProtectedObject(document));
    });
    return parameters;
}

StsidRepairFlow ReadStsidRepairFlow(Markup& document)
{
    StsidRepairFlow flow;
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        // A repair flow without this child still yields a record with empty parameters, which
        // differs from a channel that has no repair flow at all.
        if (tag == u"FECParameters")
            flow.fecParameters = ReadStsidFecParameters(document);
    });
    return flow;
}

StsidLs ReadStsidLs(Markup& document)
{
    StsidLs ls;
    // An LS without a TSI keeps 0, and FindStsidChannel would then return it for a search of 0.
    ReadSlsNumber(document, u"tsi", ls.tsi);
    ReadSlsNumber(document, u"PLPID", ls.plpId);
    ReadSlsNumber(document, u"bw", ls.bandwidth);
    ReadSlsText(document, u"startTime", ls.startTime);
    ReadSlsText(document, u"endTime", ls.endTime);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"SrcFlow")
            ls.srcFlow = ReadStsidSrcFlow(document);
        else if (tag == u"RepairFlow")
            ls.repairFlow = ReadStsidRepairFlow(document);
    });
    return ls;
}

StsidRs ReadStsidRs(Markup& document)
{
    StsidRs rs;
    ReadSlsNumber(document, u"bsid", rs.bsid);
    const std::u16string source = SlsAttribute(document, u"sIpAddr");
    // Parsing only non-empty text keeps an absent address empty in the record.
    if (!source.empty())
        rs.sourceAddress = ParseDottedNumbers(source);
    const std::u16string destination = SlsAttribute(document, u"dIpAddr");
    if (!destination.empty())
        rs.destinationAddress = ParseDottedNumbers(destination);
    ReadSlsNumber(document, u"dPort", rs.destinationPort);
    // The session's PLP is not handed down: a channel without its own PLPID keeps an empty member,
    // and whoever needs a fallback has to look at the session.
    ReadSlsNumber(document, u"PLPID", rs.plpId);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"LS")
            rs.channels.push_back(ReadStsidLs(document));
    });
    return rs;
}

}  // namespace

std::optional<Stsid> ParseStsid(std::u16string_view text)
{
    Markup document;
    // Set before the searches below, so that the root element and the attributes are found in any
    // case. The tag comparisons in the child visitors are plain string comparisons that the flag
    // does not touch.
    document.m_flags = Markup::kFlagIgnoreCase;
    // FindElement also places the cursor on the root, where the attribute read and the child walk
    // below start.
    if (!document.SetDocumentString(text) || !document.FindElement(u"S-TSID"))
        return std::nullopt;
    Stsid stsid;
    try {
        LoadSignalingXml(text, stsid.tree);
    } catch (const XmlException&) {
        return std::nullopt;  // nested deeper than a fragment tree is kept
    }
    ReadSlsNumber(document, u"serviceId", stsid.serviceId);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (tag == u"RS")
            stsid.sessions.push_back(ReadStsidRs(document));
    });
    return stsid;
}

const StsidLs* FindStsidChannel(const Stsid& stsid, std::uint32_t tsi)
{
    // Sessions are searched in document order and the first match wins, even if a later session
    // uses the same TSI. The result points into the given record, so it is valid only while that
    // record lives and its lists are unchanged.
    for (const StsidRs& rs : stsid.sessions)
        for (const StsidLs& ls : rs.channels)
            if (ls.tsi == tsi)
                return &ls;
    return nullptr;
}

}  // namespace Atsc3
