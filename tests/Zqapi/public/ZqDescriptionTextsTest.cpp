// Model names, locations, serial texts and port kinds of devices and ports. Capability sets are
// built from the capability names, so a wrong number in the texts' rules shows here.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/ZqDescriptionTexts.h"

namespace ZqDescriptionTextsTestLocal {

using namespace Zqapi;

// An unknown name fails the test at once by its number -1 but does not stop it; the set stays
// valid because adding -1 adds nothing.
ZqCapSet Caps(std::initializer_list<const char*> names)
{
    ZqCapSet s;
    for (const char* n : names) {
        const int cap = CapabilityFromName(n);
        EXPECT_GE(cap, 0) << n;
        s |= ZqCapSet(cap);
    }
    return s;
}

ZqDeviceDesc Device(std::int32_t category, std::int32_t type, std::int32_t subType = 0)
{
    ZqDeviceDesc d;
    d.m_Category = category;
    d.m_TypeNumber = type;
    d.m_SubType = subType;
    // One port by default, so that texts which add a port number only in case of doubt leave it
    // out.
    d.m_NumPorts = 1;
    return d;
}

// The device description is stored by value, so a later change to d does not reach the port.
ZqPortDesc Port(const ZqDeviceDesc& d, ZqCapSet caps = {}, std::int32_t port = 1, std::int32_t direction = 1)
{
    ZqPortDesc p;
    p.m_DeviceDesc = d;
    p.m_Caps = caps;
    p.m_Port = port;
    p.m_Direction = direction;
    return p;
}

std::string DeviceText(const ZqDeviceDesc& d, int kind)
{
    // The buffer starts non-empty, so a call that reports success without writing cannot pass for
    // an empty text.
    char buffer[64] = "x";
    EXPECT_EQ(GetDeviceDescription(&d, kind, buffer, sizeof buffer), ZQAPI_OK);
    return buffer;
}

std::string PortText(const ZqPortDesc& p, int kind)
{
    char buffer[64] = "x";
    EXPECT_EQ(GetPortDescription(&p, kind, buffer, sizeof buffer), ZQAPI_OK);
    return buffer;
}

TEST(ZqDescriptionTexts, ModelNames)
{
    ZqDeviceDesc nic = Device(ZQAPI_CAT_NIC, 840);
    // Only the network card without subtype 2 shows its address; subtype 2 stands for any local
    // address and ignores it.
    nic.m_IpAddr[0] = 192, nic.m_IpAddr[1] = 168, nic.m_IpAddr[2] = 1, nic.m_IpAddr[3] = 20;
    struct Case {
        ZqDeviceDesc device;
        const char* deviceText;
        const char* portText;
    };
    // The subtype adds a letter, 1 for A up to 3 for C in these cases. Type 4051 with subtype 1 is
    // the exception: it gets -ASI instead of A, and the ZQA prefix even as a USB device. The pair
    // 3199 and 3200 tests the border between the two network prefixes. An unknown category gives
    // question marks but still gets its letter.
    const Case cases[] = {
        {Device(ZQAPI_CAT_PCI, 2145), "ZQA-2145", "ZQA-2145"},
        {Device(ZQAPI_CAT_PCI, 2145, 1), "ZQA-2145A", "ZQA-2145A"},
        {Device(ZQAPI_CAT_PCI, 2145, 3), "ZQA-2145C", "ZQA-2145C"},
        {Device(ZQAPI_CAT_PCI, 4051, 1), "ZQA-4051-ASI", "ZQA-4051-ASI"},
        {Device(ZQAPI_CAT_PCI, 4051, 2), "ZQA-4051B", "ZQA-4051B"},
        {Device(ZQAPI_CAT_USB, 245), "ZQU-245", "ZQU-245"},
        {Device(ZQAPI_CAT_USB, 4051, 1), "ZQA-4051-ASI", "ZQA-4051-ASI"},
        {Device(ZQAPI_CAT_NW, 3116), "ZQE-3116", "ZQE-3116"},
        // The device form tells the matrix-class network devices apart, the port form does not.
        {Device(ZQAPI_CAT_NW, 3200), "ZQM-3200", "ZQE-3200"},
        {Device(ZQAPI_CAT_NW, 3199, 2), "ZQE-3199B", "ZQE-3199B"},
        {Device(ZQAPI_CAT_NIC, 840, 2), "Any-Local-IP", "Any-Local-IP"},
        {nic, "Local IP: 192.168.1.20", "Local IP: 192.168.1.20"},
        {Device(2, 100), "???", "???"},
        {Device(5, 100, 1), "???A", "???A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceText(c.device, ZQAPI_DEVTXT_MODEL), c.deviceText);
        const ZqPortDesc p = Port(c.device);
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_MODEL), c.portText);
    }
}

TEST(ZqDescriptionTexts, PortSpecificModelNames)
{
    // The name depends on what the port can modulate: type 352 gains S2 with TX_DVBS2 and stays
    // plain with TX_DVBT, while type 357 gains T with TX_DVBT.
    const ZqCapSet s2 = Caps({"MOD", "TX_DVBS2"}), t = Caps({"MOD", "TX_DVBT"});
    EXPECT_EQ(PortText(Port(Device(ZQAPI_CAT_PCI, 352), s2), 0), "ZQA-352S2");
    EXPECT_EQ(PortText(Port(Device(ZQAPI_CAT_PCI, 352), t), 0), "ZQA-352");
    EXPECT_EQ(PortText(Port(Device(ZQAPI_CAT_PCI, 357), t), 0), "ZQA-357T");
    // The subtype letter follows the port-specific part: 357, then T, then A.
    EXPECT_EQ(PortText(Port(Device(ZQAPI_CAT_PCI, 357, 1), t), 0), "ZQA-357TA");
    // A USB device of the same type number has no such name, nor has the device text.
    EXPECT_EQ(PortText(Port(Device(ZQAPI_CAT_USB, 352), s2), 0), "ZQU-352");
    EXPECT_EQ(DeviceText(Device(ZQAPI_CAT_PCI, 352), 0), "ZQA-352");
}

TEST(ZqDescriptionTexts, Locations)
{
    ZqDeviceDesc pci = Device(ZQAPI_CAT_PCI, 2145);
    pci.m_SlotNumber = 3;
    ZqDeviceDesc usb = Device(ZQAPI_CAT_USB, 245);
    usb.m_UsbAddress = 10;
    ZqDeviceDesc nw = Device(ZQAPI_CAT_NW, 3116);
    // Bytes 1 and 2 are left at their default and expected as zeros in the text.
    nw.m_IpAddr[0] = 10, nw.m_IpAddr[3] = 5;
    const ZqDeviceDesc nic = Device(ZQAPI_CAT_NIC, 840, 2);
    struct Case {
        ZqDeviceDesc device;
        const char* text;
    };
    // Each category has its own form of location: slot number, USB address in hexadecimal, or IP
    // address. The local network entry has none and shows just the model name.
    for (const Case& c : {Case{pci, "ZQA-2145 in slot 3"}, Case{usb, "ZQU-245 at 0x0A"},
                          Case{nw, "ZQE-3116 at 10.0.0.5"}, Case{nic, "Any-Local-IP"}}) {
        EXPECT_EQ(DeviceText(c.device, ZQAPI_DEVTXT_MODEL_LOCATION), c.text);
        EXPECT_EQ(PortText(Port(c.device), ZQAPI_PORTTXT_MODEL_LOCATION), c.text);
    }
    // The loop above worked on copies, so usb can be changed here. The address is printed as two
    // upper-case hex digits, padded with a zero where needed, as in 0x0A.
    usb.m_UsbAddress = 0xAB;
    EXPECT_EQ(DeviceText(usb, ZQAPI_DEVTXT_MODEL_LOCATION), "ZQU-245 at 0xAB");
}

// A serial number is written as ten digits in groups of 4, 3 and 3, padded with zeros: 1 becomes
// 0000.000.001. That is 12 characters with the dots, so 13 is the smallest buffer size that works.
TEST(ZqDescriptionTexts, SerialText)
{
    struct Case {
        std::int64_t serial;
        std::int32_t size;
        ZQAPI_RESULT result;
        const char* text;
    };
    const Case cases[] = {
        {4512345678, 13, ZQAPI_OK, "4512.345.678"},
        {1, 13, ZQAPI_OK, "0000.000.001"},
        {0, 64, ZQAPI_OK, "0000.000.000"},
        {2145000123, 13, ZQAPI_OK, "2145.000.123"},
        {9999999999, 13, ZQAPI_OK, "9999.999.999"},
        {10000000000, 64, ZQAPI_E_INVALID_ARG, ""},  // eleven digits
        {1, 12, ZQAPI_E_INVALID_ARG, ""},            // room for the digits but not the terminator
        {-5, 64, ZQAPI_E_INVALID_ARG, ""},
        {INT64_MAX, 64, ZQAPI_E_INVALID_ARG, ""},
    };
    for (const Case& c : cases) {
        ZqDeviceDesc d = Device(ZQAPI_CAT_PCI, 2145);
        d.m_Serial = c.serial;
        // Larger than the biggest size passed in, 64, so that the byte just past the caller's size
        // exists and can be checked.
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetDeviceDescription(&d, ZQAPI_DEVTXT_SERIAL, buffer, c.size), c.result) << c.serial;
        // A refused serial number still leaves an empty, terminated text in the buffer.
        EXPECT_STREQ(buffer, c.text) << c.serial;
        // Nothing is written past the size the caller gave.
        EXPECT_EQ(buffer[c.size], 'x') << c.serial;
        std::memset(buffer, 'x', sizeof buffer);
        const ZqPortDesc p = Port(d);
        EXPECT_EQ(GetPortDescription(&p, ZQAPI_PORTTXT_SERIAL, buffer, c.size), c.result) << c.serial;
        EXPECT_STREQ(buffer, c.text) << c.serial;
    }
}

TEST(ZqDescriptionTexts, PortKindsInTheirOrder)
{
    struct Case {
        // The list only refers to an array of names. That array lives as long as cases because
        // Case is an aggregate filled in braces; with a constructor the list would be left
        // dangling.
        std::initializer_list<const char*> caps;
        const char* longText;
        const char* shortText;
    };
    // A port can match several kinds, and these rows fix which one wins. MONITOR comes before the
    // stream kinds, RS422 before IFADC, and IFADC before GPSTIME. DVB-S beside QAM is named DVB-S
    // on a modulator but QAM on a demodulator. A further standard, such as TX_DVBS2 beside TX_DVBS
    // or RX_ISDBT beside the other two, leads to the general name.
    const Case cases[] = {
        {{}, "Not available", "N/A"},
        {{"MONITOR", "ASI", "INPUT"}, "ASI Monitor", "ASI Monitor"},
        {{"MONITOR", "ASI", "SDI"}, "ASI/SDI Monitor", "ASI/SDI Monitor"},
        {{"MONITOR", "SDI", "HDMI"}, "HDMI Monitor", "HDMI Monitor"},
        {{"MONITOR", "SDI"}, "Monitor", "Monitor"},
        {{"GENREF", "VIRTUAL", "INPUT"}, "Internal Reference (Virtual Port)", "Internal Reference (Virtual Port)"},
        {{"GENREF"}, "Analog Genlock", "Analog Genlock"},
        // A reference input that is also a stream input is named by its stream.
        {{"GENREF", "INPUT", "ASI"}, "DVB-ASI", "ASI"},
        {{"SDI", "INPUT"}, "SDI", "SDI"},
        {{"SDIRX", "ASI"}, "SDI", "SDI"},
        {{"ASI", "INPUT"}, "DVB-ASI", "ASI"},
        {{"ASI", "SDI", "OUTPUT"}, "ASI/SDI", "ASI/SDI"},
        {{"SPI", "SPI625I50"}, "SPI/BT656", "SPI/BT656"},
        {{"SPI", "SPI525I59_94"}, "SPI/BT656", "SPI/BT656"},
        {{"SPI", "INPUT"}, "DVB-SPI", "SPI"},
        {{"IP", "INPUT", "OUTPUT"}, "IP", "IP"},
        {{"MOD", "TX_DVBS", "TX_QAMA"}, "DVB-S", "DVB-S"},
        {{"MOD", "TX_DVBS", "TX_DVBS2"}, "Modulator", "MOD"},
        {{"MOD", "TX_QAMB", "TX_QAMC"}, "QAM", "QAM"},
        {{"MOD", "TX_QAMA", "TX_DVBT"}, "Modulator", "MOD"},
        {{"MOD"}, "Modulator", "MOD"},
        {{"DEMOD", "RX_QAMA", "RX_QAMB", "RX_QAMC"}, "QAM", "QAM"},
        {{"DEMOD", "RX_DVBS"}, "DVB-S", "DVB-S"},
        {{"DEMOD", "RX_DVBS", "RX_QAMA"}, "QAM", "QAM"},
        {{"DEMOD", "RX_DVBS", "RX_QAMA", "RX_ISDBT"}, "Demodulator", "DEMOD"},
        {{"DEMOD", "RX_DVBS", "RX_DVBS2", "IFADC"}, "ADC", "ADC"},
        {{"DEMOD", "RX_DVBT"}, "Demodulator", "DEMOD"},
        {{"RS422", "IFADC"}, "RS-422", "RS-422"},
        {{"IFADC", "GPSTIME"}, "IF ADC", "IF ADC"},
        {{"GPSTIME", "HDMI"}, "GPS 10MHz/1pps input", "GPS"},
        {{"PHASENOISE"}, "Phase noise emulation", "PN"},
        {{"HDMI", "AVENC"}, "HDMI", "HDMI"},
        {{"AVENC"}, "Encoder", "ENC"},
        {{"INPUT", "OUTPUT"}, "???", "???"},
    };
    for (const Case& c : cases) {
        // The device is the same for each row, so the kind text can depend only on the
        // capabilities here.
        const ZqPortDesc p = Port(Device(ZQAPI_CAT_PCI, 2145), Caps(c.caps));
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_KIND_LONG), c.longText);
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_KIND_SHORT), c.shortText);
    }
}

// One text kind adds the port number only where the model name alone could mean several ports, the
// other adds it in each case. The choice depends on how many ports share the direction: two inputs
// make an input ambiguous, one output does not.
TEST(ZqDescriptionTexts, PortNumberWhereTheModelNameIsAmbiguous)
{
    ZqDeviceDesc d = Device(ZQAPI_CAT_PCI, 2145);
    // The counts differ, 4 ports, 2 inputs and 1 output, so using the wrong count changes the
    // result for the only output.
    d.m_NumPorts = 4, d.m_NumInputPorts = 2, d.m_NumOutputPorts = 1;
    struct Case {
        ZqCapSet caps;
        std::int32_t direction;
        const char* text;
    };
    const Case cases[] = {
        {Caps({"ASI", "INPUT"}), ZQAPI_DIR_INPUT, "ZQA-2145 port 3"},    // one of two inputs
        {Caps({"ASI", "OUTPUT"}), ZQAPI_DIR_OUTPUT, "ZQA-2145"},         // the only output
        {Caps({"ASI", "INPUT", "OUTPUT"}), ZQAPI_DIR_OUTPUT, "ZQA-2145 port 3"},  // either way
        {Caps({"GENREF"}), 0, "ZQA-2145 port 3"},                        // one of four ports
    };
    for (const Case& c : cases) {
        const ZqPortDesc p = Port(d, c.caps, 3, c.direction);
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_MODEL_PORT), c.text);
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_MODEL_PORT_ALWAYS), "ZQA-2145 port 3");
    }
    ZqDeviceDesc single = Device(ZQAPI_CAT_USB, 245);
    // With a single port in the device the model name is enough, even for a port that is neither
    // input nor output.
    EXPECT_EQ(PortText(Port(single, Caps({"ASI"}), 1, 0), ZQAPI_PORTTXT_MODEL_PORT), "ZQU-245");
}

TEST(ZqDescriptionTexts, Buffers)
{
    const ZqPortDesc p = Port(Device(ZQAPI_CAT_PCI, 2145), Caps({"ASI", "INPUT"}));
    char buffer[16];
    EXPECT_EQ(GetPortDescription(nullptr, 0, buffer, 16), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(GetPortDescription(&p, 0, nullptr, 16), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(GetDeviceDescription(nullptr, 0, buffer, 16), ZQAPI_E_INVALID_BUF);
    // "ZQA-2145" needs nine characters with its terminator.
    std::strcpy(buffer, "old");
    // A text that does not fit is not cut short: the old content is replaced by an empty string,
    // and the error tells the caller why.
    EXPECT_EQ(GetPortDescription(&p, 0, buffer, 8), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetPortDescription(&p, 0, buffer, 9), ZQAPI_OK);
    EXPECT_STREQ(buffer, "ZQA-2145");
    // With size 0 there is no room even for the terminator, so only the result is checked.
    EXPECT_EQ(GetPortDescription(&p, 0, buffer, 0), ZQAPI_E_BUF_TOO_SMALL);
    std::strcpy(buffer, "old");
    // A text kind that does not exist is no error: the call succeeds with an empty text, for 7 on
    // a port as for -1 on a device.
    EXPECT_EQ(GetPortDescription(&p, 7, buffer, 16), ZQAPI_OK);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetDeviceDescription(&p.m_DeviceDesc, -1, buffer, 16), ZQAPI_OK);
    EXPECT_STREQ(buffer, "");
}

TEST(ZqDescriptionTexts, WideTextsWidenTheNarrowOnes)
{
    ZqDeviceDesc d = Device(ZQAPI_CAT_USB, 245, 1);
    d.m_UsbAddress = 7;
    d.m_Serial = 245000077;
    const ZqPortDesc p = Port(d, Caps({"DEMOD", "RX_DVBT"}));
    // The range goes one past the kinds that have a text, so the empty result of kind 7 is
    // compared too.
    for (int kind = 0; kind <= 7; ++kind) {
        char narrow[64];
        char16_t wide[64];
        ASSERT_EQ(GetPortDescription(&p, kind, narrow, 64), ZQAPI_OK) << kind;
        ASSERT_EQ(GetPortDescriptionW(&p, kind, wide, 64), ZQAPI_OK) << kind;
        // The narrow text is widened character by character, which is exact for these ASCII texts.
        EXPECT_EQ(std::u16string(wide), std::u16string(narrow, narrow + std::strlen(narrow))) << kind;
    }
    char16_t wide[300];
    ASSERT_EQ(GetPortDescriptionW(&p, ZQAPI_PORTTXT_MODEL_LOCATION, wide, 300), ZQAPI_OK);
    EXPECT_EQ(std::u16string(wide), u"ZQU-245A at 0x07");
    // The size counts characters, not bytes: 13 holds the 12 characters of the serial text and its
    // terminator, though they take 26 bytes.
    EXPECT_EQ(GetPortDescriptionW(&p, ZQAPI_PORTTXT_SERIAL, wide, 13), ZQAPI_OK);
    EXPECT_EQ(std::u16string(wide), u"0245.000.077");
    // ZQU-245A needs 9 characters with its terminator, so 4 are too few, and the wide text is
    // emptied just like the narrow one.
    EXPECT_EQ(GetPortDescriptionW(&p, ZQAPI_PORTTXT_MODEL, wide, 4), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(GetPortDescriptionW(nullptr, 0, wide, 4), ZQAPI_E_INVALID_BUF);
}

}  // namespace ZqDescriptionTextsTestLocal
