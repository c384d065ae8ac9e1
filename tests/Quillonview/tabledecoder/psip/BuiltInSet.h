#pragma once
// The built-in template documents of the source tree loaded in the program's order (MPEG-2 PSI,
// DVB SI, ATSC PSIP, ISDB/ARIB) through the decoder's own loading path, and helpers to decode
// sections and descriptors with them into the text picture of their tree.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/dvbsi/DvbSiDecoding.h"
#include "Quillonview/tabledecoder/dvbsi/SectionBuilder.h"

namespace PsipTest {

using namespace DvbSiTest;

inline constexpr std::int32_t kAtsc = TableDecoder::kStandardAtsc;
inline constexpr std::int32_t kIsdb = TableDecoder::kStandardIsdb;

inline std::filesystem::path TemplatePath(const char* name)
{
    return std::filesystem::path(QV_SOURCE_DIR) / "Quillonview/resources/templates" / name;
}

// A decoder holding the four documents as the program loads them, set to `standard`; ISDB
// decoders read their texts with the ARIB character table.
inline std::unique_ptr<TableDecoder::Mp2TableDecoder> LoadDecoder(std::int32_t standard, std::string* error = nullptr)
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->m_standard = standard;
    if (standard == kIsdb) {
        decoder->m_defaultCharTable = TableDecoder::kCharTableArib;
    }
    try {
        std::vector<TableDecoder::TemplateDocument> documents;
        documents.push_back(LoadAsBuiltIn(TemplatePath("Mp2PsiTempl.xml"), "Mp2PsiTempl.xml"));
        documents.push_back(LoadAsBuiltIn(TemplatePath("DvbSiTempl.xml"), "DvbSiTempl.xml"));
        documents.push_back(LoadAsBuiltIn(TemplatePath("AtscPsipTempl.xml"), "AtscPsipTempl.xml"));
        documents.push_back(LoadAsBuiltIn(TemplatePath("IsdbAribTempl.xml"), "IsdbAribTempl.xml"));
        decoder->LoadTemplateDocuments(documents, {});
    } catch (const std::u16string& text) {
        if (error != nullptr) {
            *error = N(text);
        } else {
            ADD_FAILURE() << "the built-in documents do not load: " << N(text);
        }
    }
    return decoder;
}

// One decoder per standard for a whole test program: loading under the sanitizers takes a while.
inline TableDecoder::Mp2TableDecoder& SharedDecoder(std::int32_t standard)
{
    static std::unique_ptr<TableDecoder::Mp2TableDecoder> atsc;
    static std::unique_ptr<TableDecoder::Mp2TableDecoder> isdb;
    auto& slot = standard == kAtsc ? atsc : isdb;
    if (!slot) {
        slot = LoadDecoder(standard);
    }
    return *slot;
}

// Bytes from hexadecimal text ("01 0A FF"); blanks are ignored.
inline Bytes Hx(const std::string& text)
{
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

inline Bytes Txt(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string FirstLine(const std::string& dump) { return dump.substr(0, dump.find('\n')); }

// No error line, no descriptor shown raw, no value that a mapping does not know.
inline void ExpectClean(const std::string& dump)
{
    EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(tag=0x"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("unknown"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Decoding stopped"), std::string::npos) << dump;
}

// A multiple string structure of one string in one uncompressed segment.
inline Bytes Mss(const std::string& language, const std::string& text)
{
    Bytes bytes{1};
    bytes.insert(bytes.end(), language.begin(), language.end());
    bytes.push_back(1);     // one segment
    bytes.push_back(0);     // no compression
    bytes.push_back(0);     // mode 0: the Latin range of Unicode
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// An 8-bit length followed by the bytes.
inline Bytes Len8(const Bytes& bytes)
{
    Bytes out{static_cast<std::uint8_t>(bytes.size())};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Two bytes of `top` bits and a length of `bits` bits (10 or 12), then the bytes.
inline Bytes LenBits(const Bytes& bytes, int bits)
{
    const std::uint32_t top = bits == 10 ? 0xFC00u : 0xF000u;
    const std::uint32_t word = top | static_cast<std::uint32_t>(bytes.size());
    Bytes out{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A PSIP section: the long header with the private indicator set, the protocol version 0 after
// the numbering, then `body` and the CRC.
inline Bytes PsipSection(std::uint8_t tableId, std::uint16_t extension, const Bytes& body, std::uint8_t version = 1)
{
    Bytes payload{0};  // protocol_version
    payload.insert(payload.end(), body.begin(), body.end());
    const std::size_t length = 5 + payload.size() + 4;
    Bytes bytes{tableId,
                static_cast<std::uint8_t>(0xF0 | ((length >> 8) & 0x0F)),
                static_cast<std::uint8_t>(length & 0xFF),
                static_cast<std::uint8_t>(extension >> 8),
                static_cast<std::uint8_t>(extension & 0xFF),
                static_cast<std::uint8_t>(0xC0 | (version << 1) | 1),
                0,
                0};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const std::uint32_t crc = SectionCrc32(bytes);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return bytes;
}

}  // namespace PsipTest
