// Certificates in the signalling tree against the crypto library's own printout: certificates
// made here with `openssl req -x509` (RSA and EC keys, critical basic constraints, CRL
// distribution points and policies, 16-byte and small serials, a long distinguished name) must
// show the subject, issuer, serial number, validity, key length and extension lines that
// `openssl x509 -text -noout -nameopt compat` prints. Then the edge cases of the fields and of the
// text functions, on certificates and objects built through the library.

#include "Quillonview/atsc3/trees/CertificatePresenter.h"
#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace CertificateTestLocal {
namespace {

namespace fs = std::filesystem;
using namespace Atsc3Trees;

std::string Utf8(const std::u16string& text)
{
    return WideToUtf8(text.data(), static_cast<std::int32_t>(text.size()));
}

// Blanks go from both ends, a carriage return only from the right end: "  ab \r" gives "ab". Text
// of nothing but blanks gives an empty string.
std::string Trim(std::string text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \r");
    return text.substr(first, last - first + 1);
}

// Callers use column 0 for the label, 1 for the value and 2 for the critical mark. Trimming
// removes padding blanks from the comparison, so tests that care about exact spacing go through
// the dumped text instead.
std::string Column(const GenTreeNode& node, int column)
{
    return Trim(Utf8(node.Item().m_column[column].m_text));
}

// Looks at direct children only, and the first match wins. The label must be given as the tree
// shows it, with its colon where it has one ("Issuer:" but "Validity"). Null means no such line.
const GenTreeNode* Child(const GenTreeNode& node, const std::string& label)
{
    for (const GenTreeNode* child : node.Children())
        if (Column(*child, 0) == label)
            return child;
    return nullptr;
}

// Returns standard output alone; a command that should have its error text captured must add 2>&1
// itself. The status is the raw value of pclose, in which 0 means a normal exit with code 0. It
// stays untouched if the pipe could not be opened.
std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        const int rc = pclose(pipe);
        if (status)
            *status = rc;
    }
    return output;
}

// What the library prints, per field.
struct Printout {
    // Both printed forms land here as they are, so the test compares one string whichever form the
    // serial number takes.
    std::string serial;   // decimal form "4096 (0x1000)" or the colon-separated bytes
    std::string issuer;
    std::string subject;
    std::string notBefore;
    std::string notAfter;
    std::string keyBits;  // "2048"
    // Extension name -> (critical, trimmed content lines).
    std::map<std::string, std::pair<bool, std::vector<std::string>>> extensions;
};

// Goes by line prefix and, for extensions, by indentation, so it depends on the layout of the
// openssl text output. The variable extension holds the name of the extension being read and is
// empty outside of one, which keeps deeply indented key lines from being collected.
Printout ReadPrintout(const std::string& text)
{
    Printout p;
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Cuts after the first occurrence of the key. The key has to be in the line, which the
    // branches below make sure of by testing the prefix first.
    const auto after = [](const std::string& line, const std::string& key) { return Trim(line.substr(line.find(key) + key.size())); };
    std::string extension;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::string t = Trim(l);
        const std::size_t indent = l.find_first_not_of(' ');
        // A short serial number follows its heading on the same line, while a long one leaves the
        // heading alone and puts its bytes on the next line. For the key length, 13 is the length
        // of "Public-Key: (", so "Public-Key: (2048 bit)" is cut from 13 up to the blank at 17 and
        // gives "2048".
        if (t.rfind("Serial Number:", 0) == 0)
            p.serial = t == "Serial Number:" ? Trim(lines[i + 1]) : after(l, "Serial Number:");
        else if (t.rfind("Issuer:", 0) == 0)
            p.issuer = after(l, "Issuer:");
        else if (t.rfind("Subject:", 0) == 0)
            p.subject = after(l, "Subject:");
        else if (t.rfind("Not Before:", 0) == 0)
            p.notBefore = after(l, "Not Before:");
        else if (t.rfind("Not After :", 0) == 0)
            p.notAfter = after(l, "Not After :");
        else if (t.rfind("Public-Key: (", 0) == 0)
            p.keyBits = t.substr(13, t.find(' ', 13) - 13);
        // The label also occurs further in, among the certificate's own fields. The one at four
        // blanks starts the closing signature part, and clearing the name there ends the
        // collecting for the last extension.
        if (t.rfind("Signature Algorithm:", 0) == 0 && indent == 4)
            extension.clear();
        // Extension names stand at 12 blanks and their content deeper. "X509v3 Basic Constraints:
        // critical" is stored under "X509v3 Basic Constraints" with the flag set, and the deeper
        // lines after it are added to that entry until the next name. The less indented heading
        // "X509v3 extensions:" is not taken for a name.
        if (indent == 12 && t.rfind("X509v3 ", 0) == 0 && t.find(':') != std::string::npos) {
            extension = t.substr(0, t.find(':'));
            p.extensions[extension].first = t.find("critical") != std::string::npos;
        } else if (!extension.empty() && indent > 12 && !t.empty()) {
            p.extensions[extension].second.push_back(t);
        }
    }
    return p;
}

// The lines of an extension as the tree holds them, one printed line each.
std::vector<std::string> ExtensionLines(const GenTreeNode& extension)
{
    std::vector<std::string> lines;
    // An extension without child nodes carries its whole text in the value column, possibly with
    // several lines in it. Splitting it here gives the same form as the walk over child nodes
    // below.
    if (extension.ChildCount() == 0) {
        std::istringstream in(Utf8(extension.Item().m_column[1].m_text));
        for (std::string line; std::getline(in, line);)
            if (!Trim(line).empty())
                lines.push_back(Trim(line));
        return lines;
    }
    // Depth-first walk with an explicit stack. Children are pushed in reverse so that the first is
    // popped first: for A with children B and C, followed by D, the result is A, B, C, D, the
    // order in which the printout has them.
    std::vector<const GenTreeNode*> stack(extension.Children().rbegin(), extension.Children().rend());
    while (!stack.empty()) {
        const GenTreeNode* node = stack.back();
        stack.pop_back();
        const std::string label = Column(*node, 0);
        const std::string value = Column(*node, 1);
        // The blank is put in only when both parts are there; otherwise a line with just a label
        // or just a value would differ from the trimmed printed line.
        lines.push_back(label.empty() ? value : value.empty() ? label : label + " " + value);
        stack.insert(stack.end(), node->Children().rbegin(), node->Children().rend());
    }
    return lines;
}

// Maps the printed name to the tree's label, without the colon that the test adds. A certificate
// case that brings in another extension needs an entry here, since the test stops at a printed
// name it cannot find.
const std::map<std::string, std::string> kExtensionNames = {
    {"X509v3 Subject Key Identifier", "Subject key identifier"},
    {"X509v3 Authority Key Identifier", "Authority key identifier"},
    {"X509v3 Basic Constraints", "Basic constraints"},
    {"X509v3 CRL Distribution Points", "CRL distribution points"},
    {"X509v3 Certificate Policies", "Certificate policies"},
    {"X509v3 Key Usage", "Key usage"},
    {"X509v3 Extended Key Usage", "Extended key usage"},
    {"X509v3 Subject Alternative Name", "Subject alternative name"},
};

// Owns the directory for the key and certificate files. The destructor also runs when an ASSERT
// leaves the test early, so no files stay behind. The path depends on the process id alone: test
// processes running side by side keep apart, but two objects alive in one process would share a
// directory.
class Folder {
public:
    Folder() : path(fs::temp_directory_path() / ("qv_atsc3_certs_" + std::to_string(::getpid()))) { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Apart from the name, the fields are pasted into a shell command. The subject is put in single
// quotes there and so must not contain one; key options and extensions go in as they stand and
// bring their own quotes. The name becomes part of the test name, so it has to be unique and made
// of letters, digits or underscores.
struct CertificateCase {
    const char* name;
    const char* keyOptions;
    const char* serial;
    const char* subject;
    const char* extensions;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be reported
// as the raw bytes of the struct, which are just pointers.
void PrintTo(const CertificateCase& c, std::ostream* out)
{
    *out << c.name;
}

class CertificateAgainstPrintout : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateAgainstPrintout, TreeLinesEqualTheLibraryPrintout)
{
    // The shell prints the program's path, or nothing if there is none. A machine without the
    // program skips the case instead of failing it.
    if (RunCommand("command -v openssl").empty())
        GTEST_SKIP() << "no openssl program";
    const CertificateCase& c = GetParam();
    Folder folder;
    const std::string pem = (folder.path / "c.pem").string();
    int status = 0;
    // With -nodes the key is written without a passphrase, so the command does not stop to ask for
    // one. Error output is folded into the returned text, which is dropped here; the status alone
    // decides.
    RunCommand(std::string("openssl req -x509 -nodes -days 400 ") + c.keyOptions + " -keyout " + (folder.path / "k.pem").string() +
            " -out " + pem + " -set_serial " + c.serial + " -subj '" + c.subject + "' " + c.extensions + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    // The time zone is set for this one command and does not reach the test process. The printed
    // dates are in GMT regardless. The compat option gives names in the form "C=US, ST=CA", which
    // the tree is compared with.
    const Printout expected = ReadPrintout(RunCommand("TZ=Pacific/Kiritimati openssl x509 -in " + pem + " -text -noout -nameopt compat"));
    // Stops here if the printout could not be read, since the fields would then be empty and the
    // comparisons below would say little about the cause.
    ASSERT_FALSE(expected.subject.empty());

    std::ifstream in(pem);
    std::string base64, line;
    // Drops the BEGIN and END lines and joins the rest into one unbroken base64 text.
    while (std::getline(in, line))
        if (line.rfind("-----", 0) != 0)
            base64 += line;
    GenTree tree;
    // The functions under test append to a node they are given, so an empty root serves as the
    // parent and its children are exactly what was added.
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    // Base64 is plain ASCII, so widening it character by character gives correct UTF-16.
    ASSERT_TRUE(AddCertificateFromBase64(*scratch, std::u16string(base64.begin(), base64.end())));
    ASSERT_EQ(scratch->ChildCount(), 1u);
    const GenTreeNode& certificate = *scratch->FirstChild();
    EXPECT_EQ(Column(certificate, 0), "Certificate");

    // The tree shows the encoded version, which counts from zero, whereas openssl prints "3 (0x2)"
    // for the same certificate. That is why this line is checked against a fixed text and not
    // against the printout.
    EXPECT_EQ(Column(*Child(certificate, "Version:"), 1), "2 (0x2)");
    std::string serial = Column(*Child(certificate, "Serial number:"), 1);
    std::string expectedSerial = expected.serial;
    // The printout writes hexadecimal digits in lower case and the tree in upper case. Raising
    // both sides, the "0x" included, leaves only the digits to compare.
    for (char& ch : expectedSerial)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : serial)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(serial, expectedSerial);
    EXPECT_EQ(Column(*Child(certificate, "Issuer:"), 1), expected.issuer);
    EXPECT_EQ(Column(*Child(certificate, "Subject:"), 1), expected.subject);
    const GenTreeNode* validity = Child(certificate, "Validity");
    ASSERT_NE(validity, nullptr);
    EXPECT_EQ(Column(*Child(*validity, "Not before:"), 1), expected.notBefore);
    EXPECT_EQ(Column(*Child(*validity, "Not after:"), 1), expected.notAfter);
    const GenTreeNode* keyInfo = Child(certificate, "Subject public key info");
    ASSERT_NE(keyInfo, nullptr);
    ASSERT_NE(Child(*keyInfo, "Key-length:"), nullptr);
    EXPECT_EQ(Column(*Child(*keyInfo, "Key-length:"), 1), expected.keyBits + "-bit");

    const GenTreeNode* extensions = Child(certificate, "X509v3 extensions");
    ASSERT_NE(extensions, nullptr);
    // The loop below goes through the printed extensions only, so an extra one in the tree would
    // go unnoticed without this count.
    EXPECT_EQ(extensions->ChildCount(), expected.extensions.size());
    for (const auto& [printedName, printed] : expected.extensions) {
        ASSERT_TRUE(kExtensionNames.count(printedName)) << printedName;
        const GenTreeNode* extension = Child(*extensions, kExtensionNames.at(printedName) + ":");
        ASSERT_NE(extension, nullptr) << printedName;
        // The critical text stands in the last column (the tree form leaves the middle one empty).
        EXPECT_EQ(Column(*extension, 2), printed.first ? "(critical)" : "") << printedName;
        if (extension->ChildCount()) {
            EXPECT_EQ(Column(*extension, 1), "") << printedName;
        }
        EXPECT_EQ(ExtensionLines(*extension), printed.second) << printedName;
    }
}

// In the long name the C++ literal yields "and\/or". The single quotes keep the backslash from the
// shell, and openssl reads it as an escape, so the value itself contains "and/or" and the name is
// not split there.
INSTANTIATE_TEST_SUITE_P(
    Generated, CertificateAgainstPrintout,
    ::testing::Values(
        CertificateCase{"RsaSixteenByteSerial", "-newkey rsa:2048", "0x7A3B5C6D7E8F90A1B2C3D4E5F6071829",
                        "/C=US/ST=CA/O=Example Org/CN=Test Root",
                        "-addext 'basicConstraints=critical,CA:TRUE' "
                        "-addext 'crlDistributionPoints=URI:http://crl.example.com/root.crl' "
                        "-addext 'certificatePolicies=1.2.3.4,2.23.140.1.2.1' -addext 'keyUsage=critical,keyCertSign,cRLSign'"},
        CertificateCase{"EcSmallSerial", "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1", "4096",
                        "/C=DE/O=Signal Signing/OU=Broadcast/CN=Signer 1",
                        "-addext 'basicConstraints=critical,CA:FALSE' -addext 'extendedKeyUsage=codeSigning' "
                        "-addext 'subjectAltName=DNS:signer.example.com' "
                        "-addext 'crlDistributionPoints=URI:http://crl.example.com/a.crl,URI:http://crl.example.com/b.crl'"},
        // A distinguished name far longer than 256 bytes, with a slash inside a value.
        CertificateCase{"LongName", "-newkey ec -pkeyopt ec_paramgen_curve:secp384r1", "7",
                        "/C=US/ST=A very long state or province name that goes on and on for quite a while, longer still/"
                        "L=An equally long locality name with many words in it to make the whole name longer/"
                        "O=An organisation with a long name, Incorporated/"
                        "OU=Department of long names and\\/or other things/CN=the common name of this certificate",
                        "-addext 'basicConstraints=CA:TRUE'"}),
    [](const ::testing::TestParamInfo<CertificateCase>& info) { return std::string(info.param.name); });

// ---- field edge cases on certificates built here ----

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};

// Makes a self-signed certificate with a fresh P-256 key and no extensions. The version is the
// encoded one: 0 stands for v1 and 2 for v3. Key and signature differ on each call, so tests
// should compare only the fields set here or two trees of the same certificate.
std::unique_ptr<X509, CertFree> MakeCertificate(long version, long serial)
{
    std::unique_ptr<EVP_PKEY, KeyFree> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
    std::unique_ptr<X509, CertFree> x{X509_new()};
    X509_set_version(x.get(), version);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
    // This pointer belongs to the certificate: the entry added through it lands in the subject
    // directly, and it must not be freed. Setting the issuer afterwards copies the finished name.
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
    X509_set_issuer_name(x.get(), name);
    ASN1_TIME_set_string(X509_getm_notBefore(x.get()), "20240105083000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(x.get()), "20341231235959Z");
    X509_set_pubkey(x.get(), key.get());
    // Signing comes last because the signature covers the fields set above. The certificate holds
    // its own reference to the public key, so the local key can go when the function returns.
    X509_sign(x.get(), key.get(), EVP_sha256());
    return x;
}

// The root itself is left out and its children are dumped one after another. With false as second
// argument a line reads "label:  value"; the default form, used further down, puts a bar between
// the columns.
std::string TreeText(X509* certificate)
{
    GenTree tree;
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    AddCertificateTree(*scratch, certificate);
    std::string text;
    for (const GenTreeNode* child : scratch->Children())
        text += OttTree::DumpOttTreeText(*child, false);
    return text;
}

TEST(CertificateFields, VersionSerialAndValidity)
{
    // The serial numbers sit around the limits of the decimal form: 2147483647 still gets it, and
    // one more switches to bytes. -1 is expected as bytes although -5 is not; ASN1_INTEGER_get
    // returns -1 for a failure as well. The last two rows need a long of 64 bits.
    const struct {
        long version;
        long serial;
        const char* versionText;
        const char* serialText;
    } cases[] = {
        {0, 12345, "Version:  0 (0x0)", "Serial number:  12345 (0x3039)"},
        {2, 4096, "Version:  2 (0x2)", "Serial number:  4096 (0x1000)"},
        {2, -5, "Version:  2 (0x2)", "Serial number:  -5 (-0x5)"},
        {2, -1, "Version:  2 (0x2)", "Serial number:   (Negative)01"},
        {2, 0x7FFFFFFF, "Version:  2 (0x2)", "Serial number:  2147483647 (0x7FFFFFFF)"},
        // Beyond 32 bits the serial number is shown as its bytes, as most real ones are.
        {2, 0x80000000L, "Version:  2 (0x2)", "Serial number:  80:00:00:00"},
        {1, 0x123456789AL, "Version:  1 (0x1)", "Serial number:  12:34:56:78:9A"},
    };
    for (const auto& c : cases) {
        const auto x = MakeCertificate(c.version, c.serial);
        const std::string text = TreeText(x.get());
        // The added line break pins the end of the value, so a longer text starting the same way
        // does not match.
        EXPECT_NE(text.find(std::string(c.versionText) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(c.serialText) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Not before:  Jan  5 08:30:00 2024 GMT\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Not after:  Dec 31 23:59:59 2034 GMT\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Signature algorithm:  ecdsa-with-SHA256\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Public key algorithm:  id-ecPublicKey\n"), std::string::npos) << text;
        // Without extensions the heading stands alone at the end.
        EXPECT_EQ(text.substr(text.size() - 18), "X509v3 extensions\n") << text;
    }
}

TEST(CertificateFields, UnknownExtensionIsNamedByItsNumbersWithItsRawContent)
{
    const auto x = MakeCertificate(2, 1);
    // The 1 asks for dotted numbers only, with no lookup of names.
    ASN1_OBJECT* object = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    // The literal is split before the c because a hexadecimal escape takes in every hex digit that
    // follows, and c is one. The five bytes are a, b, 0x01, 0x7F and c; the two unprintable ones
    // are each expected as a dot, giving "ab..c".
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>("ab\x01\x7f" "c"), 5);
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, data);
    // The certificate gets a copy of the extension, which in turn had copied the object and the
    // data, so all three are still the test's to free.
    X509_add_ext(x.get(), extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(object);
    const std::string text = TreeText(x.get());
    EXPECT_NE(text.find("  1.3.6.1.4.1.99999.1:  ab..c\n"), std::string::npos) << text;
}

TEST(CertificateFields, TextThatIsNoCertificateAddsNothing)
{
    // Covers empty text, well-formed base64 without a certificate in it, characters outside the
    // base64 alphabet, and an END line alone. A failed call has to leave the node as it was, hence
    // the check on the child count.
    for (const char16_t* text : {u"", u"bm90IGEgY2VydGlmaWNhdGU=", u"%%%%", u"-----END CERTIFICATE-----"}) {
        GenTree tree;
        GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
        EXPECT_FALSE(AddCertificateFromBase64(*scratch, text));
        EXPECT_EQ(scratch->ChildCount(), 0u);
    }
}

TEST(CertificateFields, CertificatesOfCertificationDataInDocumentOrder)
{
    // The same certificate twice, with a text that is none between them and a line after them.
    const auto x = MakeCertificate(2, 77);
    // A null pointer makes i2d_X509 allocate the buffer itself, which then has to be released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(x.get(), &der);
    ASSERT_GT(length, 0);
    // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a terminating
    // null: 400 bytes need 4 * 134 = 536 characters plus 1. The returned length leaves out the
    // null, so the resize cuts it off again.
    std::string base64(static_cast<std::size_t>(4 * ((length + 2) / 3)) + 1, '\0');
    base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der, length)));
    OPENSSL_free(der);
    const std::u16string cert(base64.begin(), base64.end());
    Xml::XmlObject root;
    Atsc3::LoadSignalingXml(u"<CertificationData><ToBeSignedData><Certificates>" + cert + u"</Certificates>"
                                u"<Certificates>AAAA</Certificates><Certificates>" + cert + u"</Certificates>"
                                u"<CurrentCert>AQL/</CurrentCert></ToBeSignedData></CertificationData>",
                            root);
    GenTree tree;
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    AddCertificationDataTree(*scratch, root);
    // The signed data is two levels below the root, inside the node of the certification data. Its
    // three children are the two certificates and the line after them; the "AAAA" entry leaves no
    // node behind.
    const GenTreeNode& signedData = *scratch->FirstChild()->FirstChild();
    ASSERT_EQ(signedData.ChildCount(), 3u);
    EXPECT_EQ(Column(*signedData.Children()[0], 0), "Certificate");
    EXPECT_EQ(Column(*signedData.Children()[1], 0), "Certificate");
    EXPECT_EQ(Column(*signedData.Children()[2], 0), "Current certificate:");
    const std::string first = OttTree::DumpOttTreeText(*signedData.Children()[0]);
    EXPECT_EQ(first, OttTree::DumpOttTreeText(*signedData.Children()[1]));
    EXPECT_NE(first.find("Serial number: |   77 (0x4D)"), std::string::npos) << first;
}

// ---- text functions ----

struct NameFree {
    void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};

TEST(CertificateTextFunctions, NameText)
{
    // Components are joined with a comma and a blank, but the long key emailAddress is expected to
    // keep its slash. A name without entries gives an empty text, which differs from the "No name"
    // of a null pointer below.
    const struct {
        std::vector<std::pair<const char*, const char*>> entries;
        const char* expected;
    } cases[] = {
        {{{"C", "US"}, {"ST", "CA"}, {"CN", "Test"}}, "C=US, ST=CA, CN=Test"},
        {{{"C", "US"}, {"O", "Example"}, {"CN", "Root"}}, "C=US, O=Example, CN=Root"},
        // The library writes a slash inside a value as \/; it stays inside its component.
        {{{"CN", "a/b and/or c"}, {"C", "US"}}, "CN=a\\/b and\\/or c, C=US"},
        {{{"CN", "Root"}, {"emailAddress", "x@example.com"}}, "CN=Root/emailAddress=x@example.com"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<X509_NAME, NameFree> name{X509_NAME_new()};
        for (const auto& [key, value] : c.entries)
            X509_NAME_add_entry_by_txt(name.get(), key, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
        EXPECT_EQ(Utf8(X509NameText(name.get())), c.expected);
    }
    EXPECT_EQ(X509NameText(nullptr), u"No name");

    // A name of more than 256 bytes is shown whole.
    std::unique_ptr<X509_NAME, NameFree> name{X509_NAME_new()};
    // 60 characters stay below the 64 that the library allows for a common name or an
    // organisation; a longer value would be refused and missing from the name. The five components
    // come to 313 characters, with four separators 321.
    const std::string longValue(60, 'x');
    std::string expected;
    for (const char* key : {"O", "OU", "L", "ST", "CN"}) {
        X509_NAME_add_entry_by_txt(name.get(), key, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(longValue.c_str()), -1, -1, 0);
        expected += (expected.empty() ? "" : ", ") + std::string(key) + "=" + longValue;
    }
    EXPECT_EQ(Utf8(X509NameText(name.get())), expected);
}

TEST(CertificateTextFunctions, ObjectText)
{
    EXPECT_EQ(Asn1ObjectText(nullptr), u"<empty>");
    // The object comes from the library's own table, so unlike the one built below it is not freed
    // here.
    ASN1_OBJECT* known = OBJ_nid2obj(NID_commonName);
    EXPECT_EQ(Asn1ObjectText(known), u"commonName");
    // A private identifier whose dotted form is 130 characters long comes back whole.
    std::string dotted = "1.3.6.1.4.1";
    // Starts at 11 characters and grows by 2 to 131. Cutting to 130 leaves a dot at the end, which
    // is not valid in an identifier; turning it into a 9 makes the last number 19.
    while (dotted.size() < 130)
        dotted += ".1";
    dotted.resize(130);
    if (dotted.back() == '.')
        dotted.back() = '9';
    ASN1_OBJECT* object = OBJ_txt2obj(dotted.c_str(), 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Utf8(Asn1ObjectText(object)), dotted);
    ASN1_OBJECT_free(object);
}

TEST(CertificateTextFunctions, MemoryStreamIsReadWhole)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{5000}}) {
        BIO* stream = BIO_new(BIO_s_mem());
        std::string text(size, 'a');
        // The running alphabet makes a lost, repeated or swapped piece visible, which a text of
        // one letter would show only by its length. A piece of 1024 characters, for example, is
        // shifted by 10 letters against the next.
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        BIO_write(stream, text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(ReadMemoryBioText(stream), text);
        BIO_free(stream);
    }
}

// Two blanks a level; "label  value", or the value alone for a line without a label.
std::string Flat(const GenTreeNode& node, int depth = 0)
{
    std::string text;
    // The node's own text is left out, so passing the root gives just the lines added below it.
    for (const GenTreeNode* child : node.Children()) {
        const std::string label = Column(*child, 0);
        const std::string value = Column(*child, 1);
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                (label.empty() ? value : value.empty() ? label : label + "  " + value) + "\n" + Flat(*child, depth + 1);
    }
    return text;
}

TEST(CertificateTextFunctions, IndentedTextTree)
{
    // Depth follows from comparing a line with those before it. In the second case d goes one
    // level below c despite its twelve blanks, and e with four blanks becomes its sibling, not its
    // parent. "Public-Key: (2048 bit)" is rewritten as a key length, and with nothing after the
    // colon only "-bit" is left.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Public-Key: (2048 bit)\nModulus:\n    00:c3:\n    ab:cd\nExponent: 65537 (0x10001)\n",
         "Key-length:  2048-bit\nModulus:\n  00:c3:\n  ab:cd\nExponent:  65537 (0x10001)\n"},
        // Two blanks are still depth 0; twelve blanks go one level down, not three.
        {"a\n  b\nc\n            d\n    e\n", "a\nb\nc\n  d\n  e\n"},
        {"a\n    b\n        c\n    d\n", "a\n  b\n    c\n  d\n"},
        // A heading needs a deeper next line; as the last line it is a value line.
        {"x\nModulus:\n", "x\nModulus:\n"},
        // Reading stops at the first empty line.
        {"one\n\ntwo\n", "one\n"},
        {"Public-Key: (256 bit)", "Key-length:  256-bit\n"},
        {"Public-Key: ", "Key-length:  -bit\n"},
    };
    for (const auto& c : cases) {
        GenTree tree;
        GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
        AddIndentedTextTree(*scratch, c.text);
        EXPECT_EQ(Flat(*scratch), c.expected) << c.text;
    }
    // Value lines have an empty label; headings an empty value; every line shows expanded.
    GenTree tree;
    // Flat prints a lone text the same way whether it is a label or a value, so the cases above
    // cannot tell a heading from a value line. Here the columns are read directly.
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    AddIndentedTextTree(*scratch, "Modulus:\n    00:c3\n");
    const GenTreeNode& heading = *scratch->FirstChild();
    EXPECT_EQ(Column(heading, 0), "Modulus:");
    EXPECT_EQ(Column(heading, 1), "");
    EXPECT_EQ(Column(*heading.FirstChild(), 0), "");
    EXPECT_EQ(Column(*heading.FirstChild(), 1), "00:c3");
    EXPECT_TRUE(heading.Item().m_flags & GenTreeItem::FlagShowExpanded);
}

}  // namespace
}  // namespace CertificateTestLocal
