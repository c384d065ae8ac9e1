/*
 * Turns X.509 certificates and the XML that carries them into labelled tree lines.
 * AddCertificationDataTree walks the XML and hands certificate text to AddCertificateFromBase64,
 * which wraps it as PEM, parses it with OpenSSL and passes the result to AddCertificateTree. Where
 * OpenSSL can only print a structure as text, as for extensions and public keys, the text goes
 * through a memory BIO, is collected by ReadMemoryBioText and may be rebuilt as nodes by
 * AddIndentedTextTree from its indentation. The helpers share no state; each adds below the node
 * it is given.
 */
#include "Quillonview/atsc3/trees/CertificatePresenter.h"

#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/infotrees/XmlElementLines.h"
#include "Quillonview/mp4/Base64.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

namespace Atsc3Trees {
namespace {

std::u16string Wide(std::string_view utf8)
{
    return Utf8ToWide(utf8.data(), static_cast<std::int32_t>(utf8.size()));
}

// Widens each char on its own without decoding UTF-8, so it suits only plain ASCII such as
// snprintf output and OpenSSL short names. The pointer must not be null, because the length is
// measured from it.
std::u16string Ascii(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Returns the added node so that a caller can hang further lines below it, as the validity and key
// groups do.
GenTreeNode* AddLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value = {},
                     std::u16string_view extra = {})
{
    return node.AddChild(MakeLabelValueExtraItem(label, value, extra));
}

// Lets unique_ptr release a BIO on every way out of a scope, early returns included.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// A label with its text in the third column; the middle one stays empty.
GenTreeItem MakeLabelDetailItem(std::u16string_view label, std::u16string_view detail)
{
    return MakeLabelValueExtraItem(label, std::u16string_view{}, detail);
}

// Shows the encoded number, which X.509 counts from zero: a v3 certificate stores 2 and gives "2
// (0x2)". Anything outside 0 to 2 is shown as unknown with its decimal value.
std::u16string VersionText(long version)
{
    char buffer[64];
    if (version >= 0 && version <= 2)
        std::snprintf(buffer, sizeof buffer, "%ld (0x%lX)", version, version);
    else
        std::snprintf(buffer, sizeof buffer, "Unknown (%ld)", version);
    return Ascii(buffer);
}

// Serial numbers that fit in 32 bits as decimal with their hexadecimal form; longer ones (and -1)
// as their content bytes.
std::u16string SerialText(const ASN1_INTEGER* serial)
{
    // -1 doubles as the mark for "no short form", which is why a serial number that really is -1
    // also takes the byte path below.
    std::int64_t wide = -1;
    std::int64_t n = -1;
    if (ASN1_INTEGER_get_int64(&wide, serial) == 1 && wide >= std::numeric_limits<std::int32_t>::min() &&
        wide <= std::numeric_limits<std::int32_t>::max())
        n = wide;
    // OpenSSL keeps the sign in the string type and the magnitude in the content bytes, so the
    // sign has to be read separately for both output forms.
    const bool negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
    if (n != -1) {
        const char* sign = negative ? "-" : "";
        // The negation is done in 64 bits, so even the lowest 32-bit value has a magnitude that
        // fits. For example, -5 gives "-5 (-0x5)" and 255 gives "255 (0xFF)".
        const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "%s%llu (%s0x%llX)", sign, static_cast<unsigned long long>(magnitude), sign,
                      static_cast<unsigned long long>(magnitude));
        return Ascii(buffer);
    }
    // The byte form puts the sign note in front. A serial of 0x80000000 is just above the signed
    // 32-bit range and therefore comes out as "80:00:00:00".
    std::u16string out = negative ? u" (Negative)" : u"";
    const unsigned char* data = ASN1_STRING_get0_data(serial);
    const int length = ASN1_STRING_length(serial);
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        if (i)
            out += u':';
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

// Prefers OpenSSL's short name and falls back to the object's numeric text for an algorithm the
// library does not know. An absent object gives an empty string.
std::u16string SignatureAlgorithmText(const X509_ALGOR* algorithm)
{
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (!object)
        return {};
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
        const char* name = OBJ_nid2sn(nid);
        return name ? Ascii(name) : std::u16string();
    }
    char buffer[128];
    const int length = i2t_ASN1_OBJECT(buffer, sizeof buffer, object);
    if (length <= 0)
        return {};
    // i2t_ASN1_OBJECT returns the length the full text needs, which can exceed the buffer, so the
    // view is limited to the characters actually written before the terminator.
    return Wide(std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)));
}

// "Jan  5 08:30:00 2024 GMT"; empty when the time cannot be read. Month names are fixed, not
// the locale's.
std::u16string TimeText(const ASN1_TIME* time)
{
    // The null test has to come first: ASN1_TIME_to_tm takes a null time to mean the current time
    // and would yield a plausible but false date.
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (tm.tm_mon < 0 || tm.tm_mon > 11)
        return {};
    char buffer[128];
    // The tm year counts from 1900, so 124 prints as 2024. The day is padded with a space to two
    // places.
    std::snprintf(buffer, sizeof buffer, "%s %2d %02d:%02d:%02d %d GMT", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return Ascii(buffer);
}

// The cases are OpenSSL NID values. An extension without a case here is named by Asn1ObjectText,
// so it still gets a label.
std::u16string ExtensionName(int nid, const ASN1_OBJECT* object)
{
    switch (nid) {
    case 82: return u"Subject key identifier";
    case 83: return u"Key usage";
    case 84: return u"Private key usage period";
    case 85: return u"Subject alternative name";
    case 86: return u"Issuer alternative name";
    case 87: return u"Basic constraints";
    case 88: return u"CRL number";
    case 89: return u"Certificate policies";
    case 90: return u"Authority key identifier";
    case 103: return u"CRL distribution points";
    case 126: return u"Extended key usage";
    case 140: return u"Delta CRL indicator";
    case 141: return u"CRL reason code";
    case 401: return u"Policy constraints";
    case 402: return u"AC targeting";
    case 403: return u"No revocation available";
    case 666: return u"Name constraints";
    case 746: return u"Any policy";
    case 747: return u"Policy mappings";
    case 748: return u"Inhibit any policy";
    case 769: return u"Subject directory attributes";
    case 770: return u"Issuing distribution point";
    case 771: return u"Certificate issuer";
    case 857: return u"Freshest CRL";
    default: return Asn1ObjectText(object);
    }
}

void AddExtension(GenTreeNode& node, X509_EXTENSION* extension)
{
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    const int nid = OBJ_obj2nid(object);
    const std::u16string name = ExtensionName(nid, object);
    std::string content;
    if (BioPtr stream{BIO_new(BIO_s_mem())}) {
        // X509V3_EXT_print returns 0 when it has no printer for the extension or cannot decode it;
        // the raw content is then printed as a string so that the line still shows something.
        if (X509V3_EXT_print(stream.get(), extension, 0, 0) == 0)
            ASN1_STRING_print(stream.get(), X509_EXTENSION_get_data(extension));
        content = ReadMemoryBioText(stream.get());
    }
    const std::u16string critical = X509_EXTENSION_get_critical(extension) ? u"(critical)" : u"";
    // Only text that starts in the expected layout becomes a subtree; the 12 characters compared
    // are "Full Name:", the line break and one space. Other content stays in the value column of a
    // single line.
    const bool distributionTree = nid == NID_crl_distribution_points && content.size() >= 12 &&
                                  content.compare(0, 12, "Full Name:\n ") == 0;
    const bool policyTree = nid == NID_certificate_policies && content.size() >= 8 && content.compare(0, 8, "Policy: ") == 0;
    if (distributionTree || policyTree) {
        // The critical mark sits in the third column in both branches, so it stays in place
        // whether the content is a subtree or a value.
        GenTreeNode* line = node.AddChild(MakeLabelDetailItem(name + u":", critical));
        AddIndentedTextTree(*line, content);
    } else {
        AddLine(node, name + u":", Wide(content), critical);
    }
}

// The line of one printed row: label and value as the row gives them.
GenTreeItem IndentedLineItem(std::string_view label, std::string_view value)
{
    GenTreeItem item = MakeLabelValueExtraItem(Wide(label), Wide(value), std::u16string_view{});
    item.m_flags |= GenTreeItem::FlagShowExpanded;
    return item;
}

// Counts leading spaces only; a tab ends the count.
std::size_t IndentOf(std::string_view line)
{
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ')
        ++n;
    return n;
}

}  // namespace

// Two upper-case digits per byte with colons between them: bytes 0x0A and 0xFF give "0A:FF". No
// bytes give an empty string.
std::u16string HexColonText(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += u':';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// Rewrites OpenSSL's slash-separated form with commas: "/C=US/O=Example/CN=Root" becomes "C=US,
// O=Example, CN=Root".
std::u16string X509NameText(const X509_NAME* name)
{
    if (!name)
        return u"No name";
    // A 256-byte buffer would cut a long name (several organisational units, a long common name)
    // in the middle of a component; the library sizes the text itself, so nothing is cut off.
    char* oneline = X509_NAME_oneline(name, nullptr, 0);
    if (!oneline)
        return u"No name";
    const std::string_view text(oneline);
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::string out;
    out.reserve(text.size() + 16);
    // Starts at 1 to drop the leading slash; an empty text skips the loop altogether.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            // A slash counts as a separator only when a one- or two-letter key and "=" follow it.
            // The slash in "O=A/B Ltd" is kept, and so is the one before a longer key such as
            // "emailAddress". The size tests keep the look-ahead inside the text.
            const bool oneLetterKey = i + 2 < text.size() && isUpper(text[i + 1]) && text[i + 2] == '=';
            const bool twoLetterKey = i + 3 < text.size() && isUpper(text[i + 2]) && text[i + 3] == '=';
            if (oneLetterKey || twoLetterKey) {
                out += ", ";
                continue;
            }
        }
        out += c;
    }
    // The view `text` points into this buffer, so it can be freed only after the loop has finished
    // reading.
    OPENSSL_free(oneline);
    return Wide(out);
}

// Unlike SignatureAlgorithmText, this keeps long texts whole: when the first call reports 128 or
// more characters, a second call writes into a string of the reported size plus one for the
// terminator.
std::u16string Asn1ObjectText(const ASN1_OBJECT* object)
{
    if (!object)
        return u"<empty>";
    char buffer[128];
    const int length = i2t_ASN1_OBJECT(buffer, sizeof buffer, object);
    if (length <= 0)
        return u"<invalid>";
    if (length < static_cast<int>(sizeof buffer))
        return Wide(std::string_view(buffer, static_cast<std::size_t>(length)));
    std::string larger(static_cast<std::size_t>(length) + 1, '\0');
    const int again = i2t_ASN1_OBJECT(larger.data(), static_cast<int>(larger.size()), object);
    if (again <= 0)
        return u"<invalid>";
    larger.resize(std::min<std::size_t>(static_cast<std::size_t>(again), larger.size() - 1));
    return Wide(larger);
}

// Reading drains the BIO, so a second call on the same stream would find nothing left.
std::string ReadMemoryBioText(BIO* stream)
{
    constexpr std::size_t kChunk = 1024;
    std::string text;
    std::size_t used = 0;
    text.resize(kChunk);
    for (;;) {
        // Keeps at least one chunk free behind `used` for the next read. The size is never below
        // 1024, so doubling once is enough: with 500 bytes used of 1024 it grows to 2048, leaving
        // 1548.
        if (text.size() - used < kChunk)
            text.resize(text.size() * 2);
        std::size_t got = 0;
        if (BIO_read_ex(stream, text.data() + used, kChunk, &got) != 1 || got == 0)
            break;
        used += got;
    }
    // Cuts off the zero-filled rest, which would otherwise become part of the text.
    text.resize(used);
    return text;
}

// Rebuilds nesting from indentation, four spaces to a level, with the open ancestors on a stack.
// The stack holds one entry more than `depth`, and its first entry, the caller's node, is never
// popped. The first empty line ends the text.
void AddIndentedTextTree(GenTreeNode& node, std::string_view text)
{
    std::vector<GenTreeNode*> stack{&node};
    std::size_t depth = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t end = text.find('\n', position);
        const std::string_view line = text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (line.empty())
            break;
        const std::size_t indent = IndentOf(line);
        // Integer division ignores partial steps: an indent of 2 is level 0 and one of 6 is level
        // 1.
        const std::size_t lineDepth = indent / 4;
        // Each added line is pushed as a possible parent, so a following line at the same level
        // must first pop it. With lines at levels 0, 1, 1, the third finds depth 2, pops one entry
        // and becomes a sibling of the second.
        if (lineDepth < depth) {
            const std::size_t pops = std::min(depth - lineDepth, stack.size() - 1);
            stack.resize(stack.size() - pops);
            depth = lineDepth;
        }
        const std::string_view body = line.substr(indent);
        GenTreeItem item;
        // The space after the colon matters: hex rows such as "00:c3:5f:" have colons but no
        // label, and "Modulus:" at the end of a line is left to the heading test below.
        const std::size_t colon = body.find(": ");
        if (colon != std::string_view::npos) {
            const std::string_view label = body.substr(0, colon + 1);
            std::string_view value = body.substr(colon + 2);
            if (label == "Public-Key:") {
                // "(2048 bit)" gives 2048-bit.
                std::size_t digitsEnd = value.empty() ? 0 : 1;
                while (digitsEnd < value.size() && value[digitsEnd] >= '0' && value[digitsEnd] <= '9')
                    ++digitsEnd;
                // The scan starts behind the opening bracket: for "(2048 bit)" it stops at index
                // 5, and the four characters from index 1 give "2048".
                const std::string bits = value.size() > 1 ? std::string(value.substr(1, digitsEnd - 1)) : std::string();
                item = IndentedLineItem("Key-length:", bits + "-bit");
            } else {
                item = IndentedLineItem(label, value);
            }
        } else {
            // A line without a label is a heading when the next line is deeper, and goes in the
            // label column. Otherwise it is data, such as a row of key bytes, and goes in the
            // value column.
            bool heading = false;
            if (next < text.size()) {
                const std::size_t nextEnd = text.find('\n', next);
                const std::string_view nextLine =
                    text.substr(next, nextEnd == std::string_view::npos ? std::string_view::npos : nextEnd - next);
                heading = !nextLine.empty() && IndentOf(nextLine) / 4 > lineDepth;
            }
            item = heading ? IndentedLineItem(body, {}) : IndentedLineItem({}, body);
        }
        stack.push_back(stack.back()->AppendChild(item));
        ++depth;
        position = next;
    }
}

// The certificate must not be null and stays the caller's; the issuer, times, key and extensions
// read here are borrowed from it and must not be freed.
void AddCertificateTree(GenTreeNode& node, X509* certificate)
{
    AddLine(node, u"Version:", VersionText(X509_get_version(certificate)));
    AddLine(node, u"Serial number:", SerialText(X509_get0_serialNumber(certificate)));
    AddLine(node, u"Signature algorithm:", SignatureAlgorithmText(X509_get0_tbs_sigalg(certificate)));
    AddLine(node, u"Issuer:", X509NameText(X509_get_issuer_name(certificate)));
    GenTreeNode* validity = AddLine(node, u"Validity");
    const std::u16string notBefore = TimeText(X509_get0_notBefore(certificate));
    // The Validity line is added in any case; a time that cannot be read only leaves out its own
    // line.
    if (!notBefore.empty())
        AddLine(*validity, u"Not before:", notBefore);
    const std::u16string notAfter = TimeText(X509_get0_notAfter(certificate));
    if (!notAfter.empty())
        AddLine(*validity, u"Not after:", notAfter);
    AddLine(node, u"Subject:", X509NameText(X509_get_subject_name(certificate)));

    GenTreeNode* keyInfo = AddLine(node, u"Subject public key info");
    // Stays null when the certificate yields no key structure; the algorithm line below then reads
    // "<empty>".
    ASN1_OBJECT* keyAlgorithm = nullptr;
    if (X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(certificate))
        X509_PUBKEY_get0_param(&keyAlgorithm, nullptr, nullptr, nullptr, publicKey);
    AddLine(*keyInfo, u"Public key algorithm:",
            OBJ_obj2nid(keyAlgorithm) == NID_rsaEncryption ? std::u16string(u"RSA Encryption") : Asn1ObjectText(keyAlgorithm));
    // A key that OpenSSL cannot decode gives null here; the algorithm line above is already in
    // place, and only the key details are left out.
    if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
        if (BioPtr stream{BIO_new(BIO_s_mem())}) {
            EVP_PKEY_print_public(stream.get(), key, 0, nullptr);
            AddIndentedTextTree(*keyInfo, ReadMemoryBioText(stream.get()));
        }
    }

    GenTreeNode* extensions = AddLine(node, u"X509v3 extensions");
    const STACK_OF(X509_EXTENSION)* list = X509_get0_extensions(certificate);
    const int count = list ? sk_X509_EXTENSION_num(list) : 0;
    for (int i = 0; i < count; ++i)
        AddExtension(*extensions, sk_X509_EXTENSION_value(list, i));
}

// Returns false and adds nothing when the text does not parse as a certificate, because the
// "Certificate" line is created only after parsing has succeeded.
bool AddCertificateFromBase64(GenTreeNode& node, std::u16string_view text)
{
    std::u16string pem = u"-----BEGIN CERTIFICATE-----\n";
    pem += text;
    pem += u"\n-----END CERTIFICATE-----\n";
    const std::string utf8 = WideToUtf8(pem.data(), static_cast<std::int32_t>(pem.size()));
    // The memory BIO reads straight from `utf8` without copying it, so the string has to outlive
    // the stream; being declared first, it is destroyed last.
    BioPtr stream{BIO_new_mem_buf(utf8.data(), static_cast<int>(utf8.size()))};
    if (!stream)
        return false;
    X509* certificate = PEM_read_bio_X509(stream.get(), nullptr, nullptr, nullptr);
    if (!certificate)
        return false;
    GenTreeNode* line = AddLine(node, u"Certificate");
    AddCertificateTree(*line, certificate);
    // Has to follow the tree building, which reads through pointers owned by the certificate.
    X509_free(certificate);
    return true;
}

// Known elements get readable labels; unknown attributes and elements are passed to the generic
// XML helpers, so unexpected content still reaches the tree.
void AddCertificationDataTree(GenTreeNode& node, const Xml::XmlObject& root)
{
    GenTreeNode* table =
        node.AddChild(MakeLabelPairItem(u"Certification data", std::u16string_view{}, std::u16string_view{}));
    // Shows Base64 content as colon-separated hex; the text "Cv8=" becomes "0A:FF".
    const auto hexOf = [](const std::u16string& base64) {
        std::vector<std::uint8_t> bytes;
        DecodeBase64(base64, bytes);
        return HexColonText(bytes);
    };
    for (const auto& child : root.children) {
        if (child.name == u"ToBeSignedData") {
            GenTreeNode* signedData = AddLine(*table, u"To be signed data");
            for (const auto& attribute : child.attributes) {
                if (attribute.first == u"OCSPRefresh")
                    AddLine(*signedData, u"OCSP refresh:", attribute.second);
                else
                    AddXmlAttributeLine(*signedData, attribute);
            }
            for (const auto& element : child.children) {
                if (element.name == u"Certificates") {
                    // The result is not needed here: text that does not parse simply adds no
                    // certificate line, and the loop goes on with the next element.
                    AddCertificateFromBase64(*signedData, element.text);
                } else if (element.name == u"CurrentCert") {
                    AddLine(*signedData, u"Current certificate:", hexOf(element.text));
                } else if (element.name == u"CertReplacement") {
                    GenTreeNode* replacement = AddLine(*signedData, u"Certificate replacement:");
                    for (const auto& attribute : element.attributes) {
                        if (attribute.first == u"NextCertFrom")
                            AddLine(*signedData, u"Next cert from:", attribute.second);
                        else if (attribute.first == u"CurrentCertUntil")
                            AddLine(*signedData, u"Current cert until:", attribute.second);
                        else
                            AddXmlAttributeLine(*replacement, attribute);
                    }
                    for (const auto& next : element.children)
                        if (next.name == u"NextCert")
                            AddLine(*replacement, u"Next certificate:", hexOf(next.text));
                } else {
                    AddXmlDocumentNode(*signedData, element);
                }
            }
        } else if (child.name == u"CMSSignedData") {
            AddLine(*table, u"CMS signed data:", child.text);
        } else if (child.name == u"OCSPResponse") {
            AddLine(*table, u"OCSP response:", child.text);
        } else {
            AddXmlDocumentNode(*table, child);
        }
    }
}

}  // namespace Atsc3Trees
