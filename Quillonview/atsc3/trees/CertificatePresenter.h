#pragma once
// Certification data of the signalling (the certificates that sign it, the current certificate's
// identification, the announced replacement, a CMS signature and an OCSP response) and the X.509
// certificates in it, as information-tree lines. Certificates are decoded and shown field by
// field; nothing here verifies a certificate or a signature.

#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/gentree/GenTreeNode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct X509_name_st X509_NAME;
typedef struct asn1_object_st ASN1_OBJECT;
typedef struct bio_st BIO;
typedef struct x509_st X509;

namespace Atsc3Trees {

// The table's lines under `node` (a "Certification data" line with everything below it).
void AddCertificationDataTree(GenTreeNode& node, const Xml::XmlObject& root);

// One certificate from the base64 text of its DER form: a "Certificate" line with its fields
// below it. False, with nothing added, when the text holds no certificate.
bool AddCertificateFromBase64(GenTreeNode& node, std::u16string_view text);
// The field lines of a decoded certificate under `node`.
void AddCertificateTree(GenTreeNode& node, X509* certificate);

// Bytes as upper-case hexadecimal pairs separated by colons ("01:02:FF").
std::u16string HexColonText(const std::vector<std::uint8_t>& bytes);

// "C=US, O=Example, CN=Root" from a distinguished name; "No name" when it cannot be printed.
std::u16string X509NameText(const X509_NAME* name);
// The long name (or the dotted numbers) of an object; "<empty>" without one, "<invalid>" when it
// cannot be printed.
std::u16string Asn1ObjectText(const ASN1_OBJECT* object);
// Everything a memory stream holds.
std::string ReadMemoryBioText(BIO* stream);
// An indented printout (four blanks a level) as nested lines under `node`, up to the first empty
// line. "Public-Key: (2048 bit)" becomes "Key-length:" 2048-bit.
void AddIndentedTextTree(GenTreeNode& node, std::string_view text);

}  // namespace Atsc3Trees
