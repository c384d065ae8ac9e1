// The record and array types of the services' schema, written and read by the generated layer in
// memory (no device): their children, the three array forms, base64 blocks, the widths of the
// numbers, and how requests are read on the device's side.

#include "Zqapi/rpc/ZqeSoap.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

using namespace Zqapi;

namespace ZqeSchemaTypesTest {

// Both strings start with a space so they can be appended straight after an element name, as in
// "<Name" + kXsi. The elements are read without an envelope around them, so a prefix has to be
// declared on the element itself.
const std::string kXsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
const std::string kXsd = " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// The body of a SOAP 1.2 message as the context writes it, with write(ctx) writing its content.
template <class Write>
std::string WriteBody(Write&& write)
{
    soap* ctx = ZqeNewSoap(ZqeService::Server);
    std::ostringstream out;
    // The stream must be attached before soap_begin_send, so that the whole message lands in
    // memory. It is a local object, so it is detached again before the context is freed.
    ctx->os = &out;
    // The order is that of the message: envelope, body, content, then the closing tags. The chain
    // stops at the first step that fails, which leaves ok false and the text cut short.
    const bool ok = soap_begin_send(ctx) == SOAP_OK && soap_envelope_begin_out(ctx) == SOAP_OK &&
                    soap_body_begin_out(ctx) == SOAP_OK && write(ctx) == SOAP_OK && soap_body_end_out(ctx) == SOAP_OK &&
                    soap_envelope_end_out(ctx) == SOAP_OK && soap_end_send(ctx) == SOAP_OK;
    ctx->os = nullptr;
    ZqeFreeSoap(ctx);
    // Checked only after the context is freed, so a failed write leaks nothing. It is EXPECT
    // rather than ASSERT because the function returns a value, and ASSERT needs a void function.
    EXPECT_TRUE(ok);
    const std::string text = out.str();
    // The first "Body>" is the end of the opening tag, and its five characters are skipped below.
    // When the write broke off before the closing tag, rfind finds nothing and the whole text is
    // returned, so the caller's failed comparison shows how far it got.
    const std::size_t open = text.find("Body>");
    const std::size_t close = text.rfind("</SOAP-ENV:Body>");
    if (open == std::string::npos || close == std::string::npos || close < open) return text;
    return text.substr(open + 5, close - open - 5);
}

// Reads one element of xml (namespaces declared on it), as inside a SOAP 1.2 body, with read(ctx), which returns false when
// the generated reader failed and copies out what it keeps; the status of the read.
template <class Read>
int ReadXml(const std::string& xml, bool strict, Read&& read, int imode = 0)
{
    ZqeSoapLimits limits;
    limits.m_Strict = strict;
    soap* ctx = ZqeNewSoap(ZqeService::Server, limits);
    // Extra input flags have to be set before soap_begin_recv, which starts the read from the
    // input mode. They are added to those ZqeNewSoap chose rather than replacing them.
    if (imode != 0) soap_set_imode(ctx, imode);
    std::istringstream in(xml);
    ctx->is = &in;
    int status = soap_begin_recv(ctx);
    // No envelope is read that could tell the version. With version 2 the runtime looks for the
    // SOAP 1.2 array attributes, such as arraySize, which the array tests put on their elements.
    ctx->version = 2;  // as inside the SOAP 1.2 envelope of every answer
    // A successful read still has to pass soap_end_recv, whose status is then the result. A failed
    // one gives the context's error, or -100 when the reader returned null without setting one, so
    // that a failure is never reported as SOAP_OK.
    if (status == SOAP_OK) status = read(ctx) ? soap_end_recv(ctx) : (ctx->error != SOAP_OK ? ctx->error : -100);
    ctx->is = nullptr;
    ZqeFreeSoap(ctx);
    return status;
}

// ---- Requests as the device reads them ----

TEST(ZqeRequests, RequestsWithoutChildrenAreEmptyAndReadLikeAnyOther)
{
    const std::string dev = " xmlns:ZqDev=\"http://www.morvik.example/ws/v1/zqapi/ZqDevice\"";
    struct ZqDev__Attach attach;
    struct ZqDev__GetDescriptor descriptor;
    // A request without children is written as an opening and a closing tag, not as one
    // self-closed tag; the comparison is exact, so attributes would fail it too.
    EXPECT_EQ(WriteBody([&](soap* c) { return soap_put_ZqDev__Attach(c, &attach, "ZqDev:Attach", ""); }),
              "<ZqDev:Attach></ZqDev:Attach>");
    EXPECT_EQ(WriteBody([&](soap* c) { return soap_put_ZqDev__GetDescriptor(c, &descriptor, "ZqDev:GetDescriptor", ""); }),
              "<ZqDev:GetDescriptor></ZqDev:GetDescriptor>");
    // The same text is read in both modes; lenient and strict hold the status expected in each.
    struct Case {
        std::string xml;
        int lenient, strict;
    };
    // The first two rows are the two spellings of an empty element, which must read alike. The
    // last two carry a child the request does not know, one with text and one with a nested
    // element: a lenient read skips it whole, a strict one stops with the tag mismatch.
    const Case cases[] = {
        {"<ZqDev:Attach" + dev + "/>", 0, 0},
        {"<ZqDev:Attach" + dev + "></ZqDev:Attach>", 0, 0},
        {"<ZqDev:Attach" + dev + "><DeviceId>3</DeviceId></ZqDev:Attach>", 0, SOAP_TAG_MISMATCH},
        {"<ZqDev:GetDescriptor" + dev + "><Extra><a/></Extra></ZqDev:GetDescriptor>", 0, SOAP_TAG_MISMATCH},
    };
    for (const Case& c : cases) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(c.xml + (strict ? " strict" : " lenient"));
            // The request type is picked by searching the text. This works because neither the
            // GetDescriptor row nor the namespace contains "Attach"; a new row that does would go
            // to the wrong reader.
            const bool isAttach = c.xml.find("Attach") != std::string::npos;
            const int status = ReadXml(c.xml, strict, [&](soap* ctx) {
                return isAttach ? soap_in_ZqDev__Attach(ctx, "ZqDev:Attach", nullptr, "") != nullptr
                              : soap_in_ZqDev__GetDescriptor(ctx, "ZqDev:GetDescriptor", nullptr, "") != nullptr;
            });
            EXPECT_EQ(status, strict ? c.strict : c.lenient);
        }
    }
}

// Strict reading refuses unknown children but does not impose an order, so the given order, its
// reverse and a rotation of it must all succeed in both modes.
TEST(ZqeRequests, ChildrenAreTakenInAnyOrder)
{
    const std::string dbg = " xmlns:ZqDbg=\"http://www.morvik.example/ws/v1/ZqDebug\"";
    for (const std::string& children : {std::string("<Type>0</Type><Offset>64</Offset><Value>9</Value>"),
                                        std::string("<Value>9</Value><Offset>64</Offset><Type>0</Type>"),
                                        std::string("<Offset>64</Offset><Value>9</Value><Type>0</Type>")}) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(children + (strict ? " strict" : " lenient"));
            struct ZqDbg__WriteRegister got;
            const int status =
                ReadXml("<ZqDbg:WriteRegister" + dbg + ">" + children + "</ZqDbg:WriteRegister>", strict, [&](soap* ctx) {
                    const struct ZqDbg__WriteRegister* r = soap_in_ZqDbg__WriteRegister(ctx, "ZqDbg:WriteRegister", nullptr, "");
                    // The record belongs to the context, which ReadXml frees before it returns, so
                    // it is copied here. Its members are plain numbers, so nothing in the copy
                    // points back into freed memory.
                    if (r != nullptr) got = *r;
                    return r != nullptr;
                });
            // ASSERT ends the test here, since got is filled only by a successful read and the
            // comparisons below would otherwise look at unset members.
            ASSERT_EQ(status, 0);
            EXPECT_EQ(got.Type, 0u);
            EXPECT_EQ(got.Offset, 64u);
            EXPECT_EQ(got.Value, 9u);
        }
    }
}

// ---- Responses: optional texts and required blocks ----

TEST(ZqeResponses, ANameMayBeMissingOrNilEvenStrictlyAVpdItemOnlyLeniently)
{
    const std::string dev = " xmlns:ZqDev=\"http://www.morvik.example/ws/v1/zqapi/ZqDevice\"";
    // The empty string leaves the element out altogether; the other form sends it with xsi:nil.
    // Both must end as a null Name pointer.
    for (const std::string& name : {std::string(""), "<Name" + kXsi + " xsi:nil=\"true\"/>"}) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(name + (strict ? " strict" : " lenient"));
            // Starts false, so a read that fails cannot pass for a missing name.
            bool nullName = false;
            const int status = ReadXml("<ZqDev:GetDisplayNameResponse" + dev + "><ZqapiResult>0</ZqapiResult>" + name +
                                           "</ZqDev:GetDisplayNameResponse>",
                                       strict, [&](soap* ctx) {
                                           const auto* r = soap_in_ZqDev__GetDisplayNameResponse(
                                               ctx, "ZqDev:GetDisplayNameResponse", nullptr, "");
                                           nullName = r != nullptr && r->Name == nullptr;
                                           return r != nullptr;
                                       });
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(nullName);
        }
    }
    // The response now carries only its result code and no VpdItem. Unlike Name, the block is held
    // by value, so its absence cannot be a null member: it shows as size 0 with a null data
    // pointer.
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        // -1 is a size no read produces here, so the 0 expected below can only come from the
        // record.
        int size = -1;
        bool noBytes = false;
        const int status = ReadXml(
            "<ZqDev:VpdReadResponse" + dev + "><ZqapiResult>0</ZqapiResult></ZqDev:VpdReadResponse>", strict,
            [&](soap* ctx) {
                const auto* r = soap_in_ZqDev__VpdReadResponse(ctx, "ZqDev:VpdReadResponse", nullptr, "");
                if (r != nullptr) {
                    size = r->VpdItem.__size;
                    noBytes = r->VpdItem.__ptr == nullptr;
                }
                return r != nullptr;
            });
        // The strict read reports the missing block as an occurrence error; there is then no
        // record to inspect, hence the lenient-only checks that follow.
        EXPECT_EQ(status, strict ? SOAP_OCCURS : 0);
        if (!strict) {
            EXPECT_EQ(size, 0);
            EXPECT_TRUE(noBytes);
        }
    }
}

// ---- Variable arrays ----

TEST(ZqeSchemaArrays, AVariableArrayIsItsItemsOrNothing)
{
    // The item only lends its address to the empty array; with a size of 0 it is never written.
    Zqapi__ZqStatistic item;
    soap_default_Zqapi__ZqStatistic(nullptr, &item);
    Zqapi__ZqStatisticAr empty, none;
    // Both arrays have size 0 and differ only in the pointer. A non-null pointer gives an empty
    // element, a null one gives no element at all, so a caller must set the pointer even when it
    // has no items to send.
    empty.__ptr = &item;
    empty.__size = 0;
    none.__ptr = nullptr;
    none.__size = 0;
    EXPECT_EQ(WriteBody([&](soap* c) { return soap_out_Zqapi__ZqStatisticAr(c, "Statistics", -1, &empty, ""); }),
              "<Statistics></Statistics>");
    EXPECT_EQ(WriteBody([&](soap* c) { return soap_out_Zqapi__ZqStatisticAr(c, "Statistics", -1, &none, ""); }), "");

    // Read back: an empty element gives no items; items of any name are read in order.
    const std::string inp = " xmlns:ZqInp=\"http://www.morvik.example/ws/v1/zqapi/ZqInpChannel\"";
    // count is the expected number of items, and null says whether the item pointer must be null.
    struct Case {
        const char* what;
        std::string statistics;
        int count;
        bool null;
    };
    // In the third row the declared size wins over the items present: arraySize is 3 and one item
    // follows, so three records come back, two of them holding defaults. Without a declared size
    // the items are counted, whatever their names or namespace.
    const Case cases[] = {
        {"empty", "<Statistics/>", 0, false},
        {"absent", "", 0, true},
        {"a declared size, fewer items",
         "<Statistics xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" SOAP-ENC:arraySize=\"3\">"
         "<item><m-StatisticId>3</m-StatisticId></item></Statistics>",
         3, false},
        {"items of any name",
         "<Statistics><item><m-StatisticId>3</m-StatisticId></item><s><m-StatisticId>5</m-StatisticId></s>"
         "<x:y xmlns:x=\"urn:x\"><m-StatisticId>7</m-StatisticId></x:y></Statistics>",
         3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int count = -1, sum = 0;
        bool null = false;
        const int status = ReadXml("<ZqInp:GetStatisticsResponse" + inp + "><ZqapiResult>0</ZqapiResult>" + c.statistics +
                                       "</ZqInp:GetStatisticsResponse>",
                                   false, [&](soap* ctx) {
                                       // The array is read through its response, because an absent
                                       // element can only be seen from the record around it.
                                       const auto* r = soap_in_ZqInp__GetStatisticsResponse(
                                           ctx, "ZqInp:GetStatisticsResponse", nullptr, "");
                                       if (r == nullptr) return false;
                                       count = r->Statistics.__size;
                                       null = r->Statistics.__ptr == nullptr;
                                       // The ids become decimal digits, so one number checks both
                                       // values and order: 3, 5, 7 give 3, 35, 357, while 3
                                       // followed by two default records gives 3, 30, 300.
                                       for (int i = 0; i < count; i++) sum = sum * 10 + r->Statistics.__ptr[i].m_StatisticId;
                                       return true;
                                   });
        ASSERT_EQ(status, 0);
        EXPECT_EQ(count, c.count);
        if (c.null) { EXPECT_TRUE(null); }
        // The row with a declared size also has a count of 3, so it must be picked out before the
        // general check for 357.
        if (c.statistics.find("arraySize") != std::string::npos) { EXPECT_EQ(sum, 300); }
        else if (c.count == 3) { EXPECT_EQ(sum, 357); }
    }
}

// ---- Fixed arrays ----

TEST(ZqeSchemaArrays, FixedArraysAreSoapArraysOfTheirLength)
{
    Zqapi__ZqStatistic stat;
    soap_default_Zqapi__ZqStatistic(nullptr, &stat);
    const int xtra[4] = {1, -1, 0, 7};
    std::memcpy(stat.m_IdXtra, xtra, sizeof xtra);
    stat.m_ValueType = 2;
    stat.m_Data.m_ValueDouble = 2.5;
    // This is the largest 32-bit unsigned number; a signed conversion on the way would write it as
    // -1.
    stat.m_ZqapiResult = 4294967295u;
    const std::string written =
        WriteBody([&](soap* c) { return soap_out_Zqapi__ZqStatistic(c, "item", -1, &stat, ""); });
    EXPECT_NE(written.find("<m-ZqapiResult>4294967295</m-ZqapiResult>"), std::string::npos) << written;
    EXPECT_NE(written.find("<m-IdXtra xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:itemType=\"xsd:int\" "
                           "SOAP-ENC:arraySize=\"4\"><item>1</item><item>-1</item><item>0</item><item>7</item></m-IdXtra>"),
              std::string::npos)
        << written;
    // Value type 2: the double carries the value, the other four are zero.
    EXPECT_NE(written.find("<m-Data><m-ValueBool>false</m-ValueBool><m-ValueDouble>2.5</m-ValueDouble>"
                           "<m-ValueInt>0</m-ValueInt><m-ValueULong>0</m-ValueULong><m-ValueLong>0</m-ValueLong></m-Data>"),
              std::string::npos)
        << written;

    Zqapi__ZqeDeviceInfo info;
    soap_default_Zqapi__ZqeDeviceInfo(nullptr, &info);
    // The value has bits set in both halves: 0x7FFFFFFF times 4294967296, plus 1, is
    // 9223372032559808513. Cutting it to 32 bits would leave 1, and passing it through a double
    // would lose the final 1.
    info.m_Serial = 0x7FFFFFFF00000001LL;
    const std::string device =
        WriteBody([&](soap* c) { return soap_out_Zqapi__ZqeDeviceInfo(c, "ZqeDeviceInfo", -1, &info, ""); });
    EXPECT_NE(device.find("<m-Serial>9223372032559808513</m-Serial>"), std::string::npos) << device;
    // The std::string on the right makes the + a string concatenation; two literals cannot be
    // added. The six zeros up to the closing tag show that a fixed array is written at its full
    // length even when nothing was set.
    EXPECT_NE(device.find("SOAP-ENC:itemType=\"xsd:unsignedByte\" SOAP-ENC:arraySize=\"6\">" +
                          std::string("<item>0</item><item>0</item><item>0</item><item>0</item><item>0</item><item>0</item></m-Mac>")),
              std::string::npos)
        << device;
    Zqapi__ZqTsIpPars pars;
    soap_default_Zqapi__ZqTsIpPars(nullptr, &pars);
    const std::string ip = WriteBody([&](soap* c) { return soap_out_Zqapi__ZqTsIpPars(c, "TsIpPars", -1, &pars, ""); });
    // Each search text runs from the array's size to the closing tag, which ties the four zeros to
    // that very member.
    for (const char* member : {"m-Ip", "m-SrcFltIp"})
        EXPECT_NE(ip.find(std::string("SOAP-ENC:arraySize=\"4\"><item>0</item><item>0</item><item>0</item><item>0</item></") +
                          member + ">"),
                  std::string::npos)
            << ip;

    // Read: fewer items leave zeros, items of any name count, a surplus one is the index error
    // unless the context ignores such items.
    struct Case {
        const char* what;
        std::string items;
        int imode;
        int status;
        int value;  // the four items as decimal digits + 1 each
    };
    // Items are placed by position, so three items leave the fourth at zero. A fifth gives the
    // index error in both modes, and with SOAP_C_NOIOB it is dropped while the first four stay.
    const Case cases[] = {
        {"four", "<item>1</item><item>2</item><item>3</item><item>4</item>", 0, 0, 2345},
        {"three", "<item>1</item><item>2</item><item>3</item>", 0, 0, 2341},
        {"none", "", 0, 0, 1111},
        {"any names", "<a>1</a><b>2</b><item>3</item><z>4</z>", 0, 0, 2345},
        {"five", "<item>1</item><item>2</item><item>3</item><item>4</item><item>5</item>", 0, SOAP_IOB, 0},
        {"five, ignored", "<item>1</item><item>2</item><item>3</item><item>4</item><item>5</item>", SOAP_C_NOIOB, 0,
         2345},
    };
    for (const Case& c : cases) {
        for (const bool strict : {false, true}) {
            if (strict && c.imode != 0) continue;  // items are ignored by lenient contexts only
            SCOPED_TRACE(std::string(c.what) + (strict ? " strict" : " lenient"));
            int value = 0;
            // The children around m-IdXtra are filled in so that the outcome, strict reads
            // included, depends on its items alone.
            const std::string xml = "<item><m-ZqapiResult>0</m-ZqapiResult><m-StatisticId>0</m-StatisticId><m-IdXtra>" +
                                    c.items +
                                    "</m-IdXtra><m-ValueType>0</m-ValueType><m-Data><m-ValueBool>0</m-ValueBool>"
                                    "<m-ValueDouble>0</m-ValueDouble><m-ValueInt>0</m-ValueInt><m-ValueULong>0</m-ValueULong>"
                                    "<m-ValueLong>0</m-ValueLong></m-Data></item>";
            const int status = ReadXml(
                xml, strict,
                [&](soap* ctx) {
                    const auto* r = soap_in_Zqapi__ZqStatistic(ctx, "item", nullptr, "");
                    // Each item adds the digit x + 1: 1, 2, 3 and a missing fourth give 2, 23,
                    // 234, 2341. Without the + 1 an array of zeros would give 0, the same as a
                    // read that failed.
                    if (r != nullptr)
                        for (int x : r->m_IdXtra) value = value * 10 + x + 1;
                    return r != nullptr;
                },
                c.imode);
            EXPECT_EQ(status, c.status);
            if (c.status == 0) { EXPECT_EQ(value, c.value); }
        }
    }
}

// ---- Byte blocks ----

TEST(ZqeSchemaBlocks, BlocksAreBase64WithPadding)
{
    // The 24 bits split into four groups of 111110, which is 62, or '+' in the standard base64
    // alphabet. One byte gives 62 and 48, hence "+w=="; two give 62, 62 and 60, hence "++8=".
    const unsigned char bytes[3] = {0xFB, 0xEF, 0xBE};
    struct Case {
        const unsigned char* ptr;
        int size;
        std::string written;
    };
    // The last two rows repeat the rule of the arrays: size 0 with a pointer is an empty element,
    // and a null pointer writes nothing.
    const Case cases[] = {
        {bytes, 3, "<MsgOut>++++</MsgOut>"},
        {bytes, 1, "<MsgOut>+w==</MsgOut>"},
        {bytes, 2, "<MsgOut>++8=</MsgOut>"},
        {bytes, 0, "<MsgOut></MsgOut>"},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Zqapi__Buffer block;
        // The cast only fits the member's non-const type.
        block.__ptr = const_cast<unsigned char*>(c.ptr);
        block.__size = c.size;
        EXPECT_EQ(WriteBody([&](soap* ctx) { return soap_out_Zqapi__Buffer(ctx, "MsgOut", -1, &block, ""); }), c.written);
    }

    // Read: untyped, typed base64Binary or base64 in any namespace; another type is the type error.
    struct ReadCase {
        std::string xml;
        int status;
    };
    // Each text decodes to the two bytes FB EF, so the rows differ only in xsi:type. The prefix o
    // is bound to a foreign namespace, which shows that only the local part of the type name
    // counts for base64 and base64Binary.
    const ReadCase reads[] = {
        {"<MsgIn>++8=</MsgIn>", 0},
        {"<MsgIn" + kXsi + kXsd + " xsi:type=\"xsd:base64Binary\">++8=</MsgIn>", 0},
        {"<MsgIn" + kXsi + " xmlns:o=\"urn:other\" xsi:type=\"o:base64Binary\">++8=</MsgIn>", 0},
        {"<MsgIn" + kXsi + " xmlns:o=\"urn:other\" xsi:type=\"o:base64\">++8=</MsgIn>", 0},
        {"<MsgIn" + kXsi + kXsd + " xsi:type=\"xsd:string\">++8=</MsgIn>", SOAP_TYPE},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.xml);
        std::string got;
        const int status = ReadXml(c.xml, false, [&](soap* ctx) {
            const Zqapi__Buffer* b = soap_in_Zqapi__Buffer(ctx, "MsgIn", nullptr, "Zqapi:Buffer");
            // The decoded bytes live in the context's memory, so they are copied out with their
            // length; they are binary and carry no terminator to rely on.
            if (b != nullptr && b->__ptr != nullptr) got.assign(reinterpret_cast<const char*>(b->__ptr), b->__size);
            return b != nullptr;
        });
        EXPECT_EQ(status, c.status);
        if (c.status == 0) { EXPECT_EQ(got, "\xFB\xEF"); }
    }
}

// ---- Records ----

TEST(ZqeSchemaRecords, IpParametersReadTheSameInAnyOrder)
{
    // The children stand in the order the writer uses, because this text is also the expected
    // output at the end of the test. The reversed text below holds the same values.
    const std::string ordered =
        "<m-Ip><item>239</item><item>1</item><item>2</item><item>3</item></m-Ip><m-Port>5000</m-Port>"
        "<m-SrcFltIp><item>10</item><item>0</item><item>0</item><item>9</item></m-SrcFltIp><m-SrcFltPort>65535</m-SrcFltPort>"
        "<m-MulticastTtl>16</m-MulticastTtl><m-NumTpPerIp>7</m-NumTpPerIp><m-Protocol>2</m-Protocol>"
        "<m-DiffServ>46</m-DiffServ><m-FecMode>1</m-FecMode><m-FecNumRows>10</m-FecNumRows>"
        "<m-FecNumCols>5</m-FecNumCols><m-Flags>-1</m-Flags>";
    const std::string reversed =
        "<m-Flags>-1</m-Flags><m-FecNumCols>5</m-FecNumCols><m-FecNumRows>10</m-FecNumRows><m-FecMode>1</m-FecMode>"
        "<m-DiffServ>46</m-DiffServ><m-Protocol>2</m-Protocol><m-NumTpPerIp>7</m-NumTpPerIp>"
        "<m-MulticastTtl>16</m-MulticastTtl><m-SrcFltPort>65535</m-SrcFltPort>"
        "<m-SrcFltIp><item>10</item><item>0</item><item>0</item><item>9</item></m-SrcFltIp><m-Port>5000</m-Port>"
        "<m-Ip><item>239</item><item>1</item><item>2</item><item>3</item></m-Ip>";
    Zqapi__ZqTsIpPars read[2];
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // Read strictly, so the reversed order has to pass without any leniency helping it.
        ASSERT_EQ(ReadXml("<TsIpPars>" + (i == 0 ? ordered : reversed) + "</TsIpPars>", true,
                          [&](soap* ctx) {
                              const auto* r = soap_in_Zqapi__ZqTsIpPars(ctx, "TsIpPars", nullptr, "");
                              if (r != nullptr) read[i] = *r;
                              return r != nullptr;
                          }),
                  0);
    }
    EXPECT_EQ(std::memcmp(&read[0], &read[1], sizeof read[0]), 0);
    // These spot checks use the record read from the reversed text; they also catch the case where
    // both reads went wrong in the same way, which comparing the two records cannot.
    EXPECT_EQ(read[1].m_Ip[0], 239);
    EXPECT_EQ(read[1].m_SrcFltIp[3], 9);
    EXPECT_EQ(read[1].m_SrcFltPort, 65535);
    EXPECT_EQ(read[1].m_Flags, -1);
    // Written back in the table's order.
    const std::string written =
        WriteBody([&](soap* c) { return soap_out_Zqapi__ZqTsIpPars(c, "TsIpPars", -1, &read[1], ""); });
    // The record from the reversed text is written, so matching the ordered one shows that the
    // order comes from the writer, not from the input. The array attributes are erased first, at
    // each place they occur, since the input text has none.
    std::string plain = written;
    for (const char* attrs : {" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:itemType=\"xsd:unsignedByte\" SOAP-ENC:arraySize=\"4\""})
        for (std::size_t at; (at = plain.find(attrs)) != std::string::npos;) plain.erase(at, std::strlen(attrs));
    EXPECT_EQ(plain, "<TsIpPars>" + ordered + "</TsIpPars>");
}

// xsi:nil on a record held by value: its defaults leniently, the nil error strictly.
TEST(ZqeSchemaRecords, ANilRecordIsItsDefaultsOnlyLeniently)
{
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        // -1 differs from the default of 0, so the lenient check proves that a record was returned
        // and its port set to the default.
        std::int32_t port = -1;
        const int status = ReadXml("<d" + kXsi + " xsi:nil=\"true\"/>", strict, [&](soap* ctx) {
            const auto* r = soap_in_Zqapi__ZqeDeviceInfo(ctx, "d", nullptr, "");
            if (r != nullptr) port = r->m_Port;
            return r != nullptr;
        });
        EXPECT_EQ(status, strict ? SOAP_NULL : 0);
        if (!strict) { EXPECT_EQ(port, 0); }
    }
}

// A port is an xsd:unsignedShort: a number up to 65535 and nothing else.
TEST(ZqeSchemaRecords, PortsAreSixteenBits)
{
    // 65535 and 65536 sit on either side of the upper limit, and 0 and -1 on either side of the
    // lower. Trailing letters and an empty element are type errors as well, so an empty port is
    // not read as 0.
    const std::pair<std::string, int> cases[] = {
        {"65535", 0}, {"0", 0}, {"65536", SOAP_TYPE}, {"12x", SOAP_TYPE}, {"", SOAP_TYPE}, {"-1", SOAP_TYPE},
    };
    for (const auto& [text, status] : cases) {
        SCOPED_TRACE(text);
        // The other members are left out, which is why the read is lenient; a type error is
        // reported in that mode too.
        EXPECT_EQ(ReadXml("<TsIpPars><m-Port>" + text + "</m-Port></TsIpPars>", false,
                          [&](soap* ctx) { return soap_in_Zqapi__ZqTsIpPars(ctx, "TsIpPars", nullptr, "") != nullptr; }),
                  status);
    }
}

// 12000000000 is more than 4294967296, so a 32-bit member would keep only 3410065408. The exact
// comparison also fixes the order of the children and shows unset members written as 0.
TEST(ZqeSchemaRecords, SixtyFourBitMembersKeepEveryBit)
{
    Zqapi__ZqTransmitter tx;
    soap_default_Zqapi__ZqTransmitter(nullptr, &tx);
    tx.m_FreqHz = 12000000000LL;
    const std::string written = WriteBody([&](soap* c) { return soap_out_Zqapi__ZqTransmitter(c, "item", -1, &tx, ""); });
    EXPECT_EQ(written, "<item><m-FreqHz>12000000000</m-FreqHz><m-ModType>0</m-ModType><m-SymbolRate>0</m-SymbolRate></item>");
    std::int64_t serial = 0;
    // This number is one above the lowest 64-bit value and has both its highest and its lowest bit
    // set, so rounding or truncation on the way in would change it.
    ASSERT_EQ(ReadXml("<d><m-Serial>-9223372036854775807</m-Serial></d>", false,
                      [&](soap* ctx) {
                          const auto* r = soap_in_Zqapi__ZqeDeviceInfo(ctx, "d", nullptr, "");
                          if (r != nullptr) serial = r->m_Serial;
                          return r != nullptr;
                      }),
              0);
    EXPECT_EQ(serial, -9223372036854775807LL);
}

}  // namespace ZqeSchemaTypesTest
