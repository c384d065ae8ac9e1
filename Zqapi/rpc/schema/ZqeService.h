// The services of the maker's network devices, one schema for the device, input-channel,
// output-channel, debug and manufacturing services and their record types. soapcpp2 turns it
// into the records, their readers and writers, the client calls (soap_call_...) and the server's
// dispatch in the build tree; nothing generated is kept in the source tree.
//
// Every message is SOAP 1.2, document style, literal; members are unqualified elements. A member
// was meant to be recognised by its local name whatever prefix it arrives with; the runtime
// compares a prefixed name by its namespace and so never takes `<ZqInp:Flags>` for the member
// Flags, which is then skipped as unknown (its matching lies inside the runtime library and
// cannot be changed from the generated code). Every
// response starts with ZqapiResult, the device's result code (xsd:unsignedLong on the wire, 32
// bits in memory); it is held by pointer so that a client can tell an answer without it from a
// result of 0.
//
// The namespace URIs lie under a reserved domain of our own; the tables that bind the prefixes
// for each service, with the patterns accepted on input, are in ZqeNamespaces.cpp.

//gsoap Zqapi   schema namespace:   http://www.morvik.example/ws/v1/zqapi
//gsoap Zqapi   schema form:        unqualified

//gsoap ZqDev   service name:       ZqDevice
//gsoap ZqDev   service style:      document
//gsoap ZqDev   service encoding:   literal
//gsoap ZqDev   service namespace:  http://www.morvik.example/ws/v1/zqapi/ZqDevice
//gsoap ZqDev   schema namespace:   http://www.morvik.example/ws/v1/zqapi/ZqDevice
//gsoap ZqDev   schema form:        unqualified

//gsoap ZqInp   service name:       ZqInpChannel
//gsoap ZqInp   service style:      document
//gsoap ZqInp   service encoding:   literal
//gsoap ZqInp   service namespace:  http://www.morvik.example/ws/v1/zqapi/ZqInpChannel
//gsoap ZqInp   schema namespace:   http://www.morvik.example/ws/v1/zqapi/ZqInpChannel
//gsoap ZqInp   schema form:        unqualified

//gsoap ZqOutp  service name:       ZqOutpChannel
//gsoap ZqOutp  service style:      document
//gsoap ZqOutp  service encoding:   literal
//gsoap ZqOutp  service namespace:  http://www.morvik.example/ws/v1/zqapi/ZqOutpChannel
//gsoap ZqOutp  schema namespace:   http://www.morvik.example/ws/v1/zqapi/ZqOutpChannel
//gsoap ZqOutp  schema form:        unqualified

//gsoap ZqDbg   service name:       ZqDebug
//gsoap ZqDbg   service style:      document
//gsoap ZqDbg   service encoding:   literal
//gsoap ZqDbg   service namespace:  http://www.morvik.example/ws/v1/ZqDebug
//gsoap ZqDbg   schema namespace:   http://www.morvik.example/ws/v1/ZqDebug
//gsoap ZqDbg   schema form:        unqualified

//gsoap ZqManuf service name:       ZqManuf
//gsoap ZqManuf service style:      document
//gsoap ZqManuf service encoding:   literal
//gsoap ZqManuf service namespace:  http://www.morvik.example/ws/v1/ZqManuf
//gsoap ZqManuf schema namespace:   http://www.morvik.example/ws/v1/ZqManuf
//gsoap ZqManuf schema form:        unqualified

//gsoap wsa    schema namespace:   http://schemas.xmlsoap.org/ws/2004/08/addressing
//gsoap wsa    schema elementForm: qualified
//gsoap wsd    schema namespace:   http://schemas.xmlsoap.org/ws/2005/04/discovery
//gsoap wsd    schema elementForm: qualified
// The Devices Profile types: in the schema, bound to no prefix on the wire.
//gsoap wsdp   schema namespace:   http://schemas.xmlsoap.org/ws/2006/02/devprof
//gsoap wsdp   schema elementForm: qualified

// xsd:unsignedLong is held in 32 bits.
typedef unsigned int xsd__unsignedLong;

// ---- Record types ----

struct Zqapi__ZqTsIpPars {
    // Four separate octets rather than one packed number, so the record leaves no byte order to
    // agree on. The fixed length has room for an IPv4 address only.
    unsigned char m_Ip[4];
    // Travels as a decimal number, so it holds the plain host value. Passed through htons on a
    // little-endian host, port 5004 (0x138C) would go out as 35859 (0x8C13).
    unsigned short m_Port;
    unsigned char m_SrcFltIp[4];
    unsigned short m_SrcFltPort;
    int m_MulticastTtl;
    int m_NumTpPerIp;
    int m_Protocol;
    int m_DiffServ;
    int m_FecMode;
    int m_FecNumRows;
    int m_FecNumCols;
    int m_Flags;
};

struct Zqapi__ZqConstelPoint {
    int m_X;
    int m_Y;
};

// The runtime takes a __ptr and __size pair as a dynamic array, so both names must stay as they
// are. __size counts records, not bytes, and when writing it must not exceed what __ptr really
// holds. When reading, the reader sets both and the context owns the memory, so the points must be
// copied before ZqeReleaseAnswer.
struct Zqapi__ZqConstelPointAr {
    struct Zqapi__ZqConstelPoint* __ptr;
    int __size;
};

// A plain struct and not a union: all five forms travel with each statistic, and nothing in the
// reader checks which one was meant. The m_ValueType next to it in the statistic record has to be
// looked at before one is picked.
struct StatValues {
    bool m_ValueBool;
    // The generated code writes this value as it stands. The largest finite double therefore has
    // to go through ZqeWireDouble before sending and ZqeHostDouble after reading, or the two ends
    // disagree about "INF".
    double m_ValueDouble;
    int m_ValueInt;
    // Held in 32 bits although the wire type is a 64-bit one, so 4294967295 is the largest value
    // it can hold. Wider numbers need m_ValueLong.
    xsd__unsignedLong m_ValueULong;
    LONG64 m_ValueLong;
};

struct Zqapi__ZqStatistic {
    // The result of this one statistic, apart from the result of the whole call, so single items
    // can fail in a list that was answered. It is held by value, unlike the ZqapiResult of a
    // response, so an item that came without it cannot be told from one with result 0.
    xsd__unsignedLong m_ZqapiResult;
    // On the wire this is the device's own number, not the library's. ZqeStatIdToDevice and
    // ZqeStatIdFromDevice translate, and both give 0 when the other side has no counterpart, so 0
    // must be handled before it is used as an id.
    int m_StatisticId;
    // A fixed array, so all four slots are written for each statistic, whether it uses them or
    // not.
    int m_IdXtra[4];
    int m_ValueType;
    struct StatValues m_Data;
};

// The same __ptr and __size form as the constellation list. How many items a reader accepts is
// bounded by the context's m_MaxItems, 65536 unless the caller sets another limit.
struct Zqapi__ZqStatisticAr {
    struct Zqapi__ZqStatistic* __ptr;
    int __size;
};

struct Zqapi__ZqTransmitter {
    // Needs 64 bits: a satellite carrier at 10.7 GHz is 10700000000 Hz, well above the 2147483647
    // that an int can hold.
    LONG64 m_FreqHz;
    int m_ModType;
    int m_SymbolRate;
};

struct Zqapi__ZqTransmitterAr {
    struct Zqapi__ZqTransmitter* __ptr;
    int __size;
};

// The long form of the descriptor, which GetDescriptor returns, with the addresses as octets. The
// discovery messages carry the short form below, so a field added here does not reach them.
struct Zqapi__ZqeDeviceInfo {
    LONG64 m_Serial;
    int m_TypeNumber;
    int m_FirmwareVersion;
    int m_FirmwareVariant;
    unsigned char m_Ip[4];
    unsigned char m_Mac[6];
    int m_OpMode;
    int m_Port;
};

struct Zqapi__ZqeDeviceInfoShort {
    LONG64 Serial;
    int TypeNumber;
    int FirmwareVersion;
    int FirmwareVariant;
    int Ip;
    LONG64 Mac;
    int OpMode;
    int Port;
};

// Byte blocks, base64 on the wire.
struct Zqapi__VpdItem {
    // The element type unsigned char is what makes the generator choose base64 instead of a list
    // of items. __size counts the decoded bytes, while the context's text limit counts characters:
    // the default of 8388608 characters is room for 6291456 bytes, since every 3 bytes take 4
    // characters.
    unsigned char* __ptr;
    int __size;
};

// Laid out like VpdItem, but a schema type of its own. It carries the DiSEqC messages, the raw VPD
// data and the firmware image.
struct Zqapi__Buffer {
    unsigned char* __ptr;
    int __size;
};

// Another base64 block, declared under the debug service's prefix, so its type belongs to that
// schema. The schema says nothing about the layout of the bytes inside; both ends have to agree on
// it by other means.
struct ZqDbg__RegisterAr {
    unsigned char* __ptr;
    int __size;
};

// ---- Device service ----

struct ZqDev__AttachResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int DeviceId; };
// The struct's name is the name of the response element, so an answer with nothing but a result
// still needs a type of its own, and renaming one changes the message. ZqapiResult may be null
// after a successful read and has to be tested before it is dereferenced.
struct ZqDev__DetachResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqDev__FlashDisplayResponse { xsd__unsignedLong* ZqapiResult 1; };
// The descriptor is embedded by value, so there is no null to show that the device left it out;
// its fields then just hold their defaults.
struct ZqDev__GetDescriptorResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqeDeviceInfo ZqeDeviceInfo; };
// Name can be null when the answer has no such element. The text belongs to the context and is
// gone after ZqeReleaseAnswer, so it must be copied first.
struct ZqDev__GetDisplayNameResponse { xsd__unsignedLong* ZqapiResult 1; char* Name; };
struct ZqDev__GetFirmwareVersionResponse { xsd__unsignedLong* ZqapiResult 1; int Version; };
// These are the device's codes, not the library's. ZqeIoDirectionFromDevice turns IoConfig 3 with
// ParXtra 188 into value 25, sub-value 27 and a first extra parameter of 188, and leaves the
// second at -1.
struct ZqDev__GetIoConfigResponse { xsd__unsignedLong* ZqapiResult 1; int IoConfig; int ParXtra; };
struct ZqDev__GetRefClkCntResponse { xsd__unsignedLong* ZqapiResult 1; int RefClkCnt; };
struct ZqDev__GetRefClkFreqResponse { xsd__unsignedLong* ZqapiResult 1; int RefClkFreq; };
// Buffer is text here, not a base64 block like VpdItem: it ends at its first zero character and
// comes without a byte count. A reader has to take the length from the text itself and allow for a
// null pointer.
struct ZqDev__I2CReadResponse { xsd__unsignedLong* ZqapiResult 1; char* Buffer; };
struct ZqDev__I2CWriteResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqDev__LedControlResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqDev__SetDisplayNameResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqDev__SetIoConfigResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqDev__VpdDeleteResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqDev__VpdReadResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__VpdItem VpdItem; };
struct ZqDev__VpdWriteResponse { xsd__unsignedLong* ZqapiResult 1; };

// In these prototypes the last parameter, a reference, is the answer, and the ones before it are
// the request's elements, named and ordered as they go on the wire; Attach sends none. The int
// returned is the status of the exchange, which ZqeReadStatus interprets. The device's own verdict
// is in ZqapiResult and means something only when the exchange succeeded. The DeviceId answered
// here is what the later calls pass.
int ZqDev__Attach(struct ZqDev__AttachResponse& response);
int ZqDev__Detach(unsigned int DeviceId, struct ZqDev__DetachResponse& response);
int ZqDev__FlashDisplay(unsigned int DeviceId, int NumFlashes, int OnTime, int OffTime,
                        struct ZqDev__FlashDisplayResponse& response);
// Takes no DeviceId, so a device can be asked what it is without being attached first.
int ZqDev__GetDescriptor(struct ZqDev__GetDescriptorResponse& response);
int ZqDev__GetDisplayName(unsigned int DeviceId, struct ZqDev__GetDisplayNameResponse& response);
int ZqDev__GetFirmwareVersion(unsigned int DeviceId, struct ZqDev__GetFirmwareVersionResponse& response);
int ZqDev__GetIoConfig(unsigned int DeviceId, int Port, struct ZqDev__GetIoConfigResponse& response);
int ZqDev__GetRefClkCnt(unsigned int DeviceId, struct ZqDev__GetRefClkCntResponse& response);
int ZqDev__GetRefClkFreq(unsigned int DeviceId, struct ZqDev__GetRefClkFreqResponse& response);
int ZqDev__I2CRead(unsigned int DeviceId, int DvcAddr, int NumBytesToRead, struct ZqDev__I2CReadResponse& response);
// Buffer is sent as text up to its terminating zero, so raw bytes cannot be handed over unencoded.
// NumBytesToWrite is an element of its own and is not derived from the text, so the caller has to
// keep the two in step.
int ZqDev__I2CWrite(unsigned int DeviceId, int DvcAddr, int NumBytesToWrite, char* Buffer,
                    struct ZqDev__I2CWriteResponse& response);
int ZqDev__LedControl(unsigned int DeviceId, int LedControl, struct ZqDev__LedControlResponse& response);
int ZqDev__SetDisplayName(unsigned int DeviceId, char* Name, struct ZqDev__SetDisplayNameResponse& response);
// Takes the codes that ZqeIoDirectionToDevice produces. For example, sub-value 30 becomes IoConfig
// 7 with the first extra parameter as ParXtra, and sub-value 21 becomes IoConfig 1.
int ZqDev__SetIoConfig(unsigned int DeviceId, int Port, int IoConfig, int ParXtra,
                       struct ZqDev__SetIoConfigResponse& response);
int ZqDev__VpdDelete(unsigned int DeviceId, char* Keyword, struct ZqDev__VpdDeleteResponse& response);
// ItemSize is only what the caller asks for. The length that came back is VpdItem.__size, and it
// has to be compared with the caller's buffer before copying.
int ZqDev__VpdRead(unsigned int DeviceId, char* Keyword, int ItemSize, struct ZqDev__VpdReadResponse& response);
int ZqDev__VpdWrite(unsigned int DeviceId, char* Keyword, struct Zqapi__VpdItem VpdItem,
                    struct ZqDev__VpdWriteResponse& response);

// ---- Input-channel service ----

struct ZqInp__AttachResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int ChannelId; };
// The number of transmitters is Transmitter.__size as the reader counted it. It is not tied to the
// NumEntries of the request, so a caller with a fixed array has to check it.
struct ZqInp__BlindScanResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqTransmitterAr Transmitter; };
struct ZqInp__ClearFifoResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__ClearFlagsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__DetachResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__GetConnectionParamsResponse { xsd__unsignedLong* ZqapiResult 1; int MaxTxIdleTime; int MaxRxTime; int MaxTxErrorBurst; };
struct ZqInp__GetConstellationPointsResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqConstelPointAr Points; };
struct ZqInp__GetDemodControlResponse { xsd__unsignedLong* ZqapiResult 1; int ModType; int ParXtra0; int ParXtra1; int ParXtra2; };
struct ZqInp__GetDemodStatusResponse { xsd__unsignedLong* ZqapiResult 1; int FLock; int RLock; int MER; };
struct ZqInp__GetFifoLoadResponse { xsd__unsignedLong* ZqapiResult 1; int FifoLoad; };
struct ZqInp__GetFlagsResponse { xsd__unsignedLong* ZqapiResult 1; int Flags; int Latched; };
// Held by pointer, so an answer without parameters gives null. This has to be tested apart from
// ZqapiResult, since a result of 0 does not prove that the record came along.
struct ZqInp__GetIpParsResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqTsIpPars* TsIpPars; };
struct ZqInp__GetMaxFifoSizeResponse { xsd__unsignedLong* ZqapiResult 1; int MaxFifoSize; };
struct ZqInp__GetReceiveByteCountResponse { xsd__unsignedLong* ZqapiResult 1; int ByteCount; };
struct ZqInp__GetRfLevelResponse { xsd__unsignedLong* ZqapiResult 1; int LeveldBmV; };
struct ZqInp__GetRxControlResponse { xsd__unsignedLong* ZqapiResult 1; int RxControl; };
// The compact form that ZqeRxModeFromDevice expands: 10 is binary 1010, so bits 2-0 give 2,
// receive mode 19, and bit 3 gives the time-stamp flag 0x1000000.
struct ZqInp__GetRxModeResponse { xsd__unsignedLong* ZqapiResult 1; int RxMode; };
struct ZqInp__GetStatisticsResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqStatisticAr Statistics; };
struct ZqInp__GetStatisticsDResponse { xsd__unsignedLong* ZqapiResult 1; double Statistic; };
struct ZqInp__GetStatisticsIResponse { xsd__unsignedLong* ZqapiResult 1; int Statistic; };
struct ZqInp__GetStatusResponse { xsd__unsignedLong* ZqapiResult 1; int PacketSize; int NumInv; int ClkDet; int AsiLock; int RateOk; int AsiInv; };
struct ZqInp__GetSupportedStatisticsResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqStatisticAr Statistics; };
struct ZqInp__GetTsRateBpsResponse { xsd__unsignedLong* ZqapiResult 1; int TsRate; };
struct ZqInp__GetTunerFrequencyResponse { xsd__unsignedLong* ZqapiResult 1; LONG64 FreqHz; };
struct ZqInp__LedControlResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__LnbEnableResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__LnbEnableToneResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__LnbSendBurstResponse { xsd__unsignedLong* ZqapiResult 1; };
// MsgIn is what came back from the bus. It is embedded by value, so a missing reply shows as a
// block of size 0 and not as an error.
struct ZqInp__LnbSendDiseqcMsgResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__Buffer MsgIn; };
struct ZqInp__LnbSetVoltageResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__PolarityControlResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__ResetResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetAntPowerResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetConnectionParamsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetDemodControlResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetErrorStatModeResponse { xsd__unsignedLong* ZqapiResult 1; };
// The element is named ChannelSetIpParsResponse although the operation is SetIpPars. The name is
// part of the message, so bringing it in line with the other responses would stop the answer from
// being recognised.
struct ZqInp__ChannelSetIpParsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetRxControlResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetRxModeResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__SetTunerFrequencyResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqInp__TuneResponse { xsd__unsignedLong* ZqapiResult 1; };

// The ChannelId in the answer is the handle that the rest of this service's calls take, so
// attaching comes first and Detach last.
int ZqInp__Attach(int PortIdx, bool ProbeOnly, struct ZqInp__AttachResponse& response);
// The step comes before the start and end frequencies, and all three have the same type, so
// arguments given in another order compile without a warning and scan the wrong range.
int ZqInp__BlindScan(unsigned int ChannelId, int NumEntries, LONG64 FreqHzSteps, LONG64 StartFreqHz, LONG64 EndFreqHz,
                     struct ZqInp__BlindScanResponse& response);
int ZqInp__ClearFifo(unsigned int ChannelId, struct ZqInp__ClearFifoResponse& response);
int ZqInp__ClearFlags(unsigned int ChannelId, int Latched, struct ZqInp__ClearFlagsResponse& response);
int ZqInp__Detach(unsigned int ChannelId, struct ZqInp__DetachResponse& response);
// ChannelId is a signed int here and in SetConnectionParams, but unsigned in the other calls. An
// id of 0x80000000 or more would therefore be written as a negative number by these two.
int ZqInp__GetConnectionParams(int ChannelId, struct ZqInp__GetConnectionParamsResponse& response);
int ZqInp__GetConstellationPoints(unsigned int ChannelId, int NumPoints,
                                  struct ZqInp__GetConstellationPointsResponse& response);
int ZqInp__GetDemodControl(unsigned int ChannelId, struct ZqInp__GetDemodControlResponse& response);
int ZqInp__GetDemodStatus(unsigned int ChannelId, struct ZqInp__GetDemodStatusResponse& response);
int ZqInp__GetFifoLoad(unsigned int ChannelId, struct ZqInp__GetFifoLoadResponse& response);
int ZqInp__GetFlags(unsigned int ChannelId, struct ZqInp__GetFlagsResponse& response);
int ZqInp__GetIpPars(unsigned int ChannelId, struct ZqInp__GetIpParsResponse& response);
int ZqInp__GetMaxFifoSize(unsigned int ChannelId, struct ZqInp__GetMaxFifoSizeResponse& response);
int ZqInp__GetReceiveByteCount(unsigned int ChannelId, struct ZqInp__GetReceiveByteCountResponse& response);
int ZqInp__GetRfLevel(unsigned int ChannelId, unsigned int Bandwidth, struct ZqInp__GetRfLevelResponse& response);
int ZqInp__GetRxControl(unsigned int ChannelId, struct ZqInp__GetRxControlResponse& response);
int ZqInp__GetRxMode(unsigned int ChannelId, struct ZqInp__GetRxModeResponse& response);
// One record type serves both directions. The request's list names the wanted statistics by id and
// extra ids, and its value members travel too, though they hold nothing yet. Count is separate
// from Statistics.__size, so both have to be set to the same number. In the answer each item has
// its own result to check.
int ZqInp__GetStatistics(unsigned int ChannelId, int Count, struct Zqapi__ZqStatisticAr Statistics,
                         struct ZqInp__GetStatisticsResponse& response);
// Type is the statistic's number as the device counts it. This call and GetStatisticsI differ only
// in the type of the answer, so the caller has to know beforehand whether the statistic is a
// double or an int.
int ZqInp__GetStatisticsD(unsigned int ChannelId, int Type, int UseCache, struct ZqInp__GetStatisticsDResponse& response);
int ZqInp__GetStatisticsI(unsigned int ChannelId, int Type, int UseCache, struct ZqInp__GetStatisticsIResponse& response);
int ZqInp__GetStatus(unsigned int ChannelId, struct ZqInp__GetStatusResponse& response);
int ZqInp__GetSupportedStatistics(unsigned int ChannelId, int Count,
                                  struct ZqInp__GetSupportedStatisticsResponse& response);
int ZqInp__GetTsRateBps(unsigned int ChannelId, struct ZqInp__GetTsRateBpsResponse& response);
int ZqInp__GetTunerFrequency(unsigned int ChannelId, struct ZqInp__GetTunerFrequencyResponse& response);
int ZqInp__LedControl(unsigned int ChannelId, int LedControl, struct ZqInp__LedControlResponse& response);
int ZqInp__LnbEnable(unsigned int ChannelId, bool Enable, struct ZqInp__LnbEnableResponse& response);
int ZqInp__LnbEnableTone(unsigned int ChannelId, bool Enable, struct ZqInp__LnbEnableToneResponse& response);
int ZqInp__LnbSendBurst(unsigned int ChannelId, unsigned int BurstType, struct ZqInp__LnbSendBurstResponse& response);
// The directions are the caller's: MsgOut is sent, and what is received comes back as MsgIn in the
// response. Both are raw bytes in base64, so zero bytes inside a message are kept.
int ZqInp__LnbSendDiseqcMsg(unsigned int ChannelId, struct Zqapi__Buffer MsgOut,
                            struct ZqInp__LnbSendDiseqcMsgResponse& response);
int ZqInp__LnbSetVoltage(unsigned int ChannelId, unsigned int Level, struct ZqInp__LnbSetVoltageResponse& response);
int ZqInp__PolarityControl(unsigned int ChannelId, int Polarity, struct ZqInp__PolarityControlResponse& response);
int ZqInp__Reset(unsigned int ChannelId, int ResetMode, struct ZqInp__ResetResponse& response);
int ZqInp__SetAntPower(unsigned int ChannelId, int AntPower, struct ZqInp__SetAntPowerResponse& response);
int ZqInp__SetConnectionParams(int ChannelId, int MaxTxIdleTime, int MaxRxTime, int MaxTxErrorBurst,
                               struct ZqInp__SetConnectionParamsResponse& response);
int ZqInp__SetDemodControl(unsigned int ChannelId, int ModType, int ParXtra0, int ParXtra1, int ParXtra2,
                           struct ZqInp__SetDemodControlResponse& response);
int ZqInp__SetErrorStatMode(unsigned int ChannelId, int ModType, int Mode,
                            struct ZqInp__SetErrorStatModeResponse& response);
// A null TsIpPars leaves the element out of the request altogether instead of sending zeros.
int ZqInp__SetIpPars(unsigned int ChannelId, struct Zqapi__ZqTsIpPars* TsIpPars,
                     struct ZqInp__ChannelSetIpParsResponse& response);
int ZqInp__SetRxControl(unsigned int ChannelId, int RxControl, struct ZqInp__SetRxControlResponse& response);
// Wants the compact mode from ZqeRxModeToDevice: receive mode 25 with the time-stamp flag becomes
// 7 + 8 = 15. Modes without a compact form are refused by that conversion, so its result has to be
// checked before this call is made.
int ZqInp__SetRxMode(unsigned int ChannelId, int RxMode, struct ZqInp__SetRxModeResponse& response);
int ZqInp__SetTunerFrequency(unsigned int ChannelId, LONG64 FreqHz, struct ZqInp__SetTunerFrequencyResponse& response);
// Carries the frequency together with the modulation and its three extra parameters in one
// exchange, where SetTunerFrequency and SetDemodControl each send one half.
int ZqInp__Tune(unsigned int ChannelId, LONG64 FreqHz, int ModType, int ParXtra0, int ParXtra1, int ParXtra2,
                struct ZqInp__TuneResponse& response);

// ---- Output-channel service ----

struct ZqOutp__AttachResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int ChannelId; };
struct ZqOutp__ClearFifoResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__ClearFlagsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__DetachResponse { xsd__unsignedLong* ZqapiResult 1; };
// The members mirror those of the input service, with Rx where that one has Tx. They are matched
// by name, so the input service's record cannot be reused here.
struct ZqOutp__GetConnectionParamsResponse { xsd__unsignedLong* ZqapiResult 1; int MaxRxIdleTime; int MaxRxTime; int MaxRxErrorBurst; };
struct ZqOutp__GetFifoLoadResponse { xsd__unsignedLong* ZqapiResult 1; int FifoLoad; };
struct ZqOutp__GetFifoSizeResponse { xsd__unsignedLong* ZqapiResult 1; int FifoSize; };
struct ZqOutp__GetFlagsResponse { xsd__unsignedLong* ZqapiResult 1; int Flags; int Latched; };
struct ZqOutp__GetIpParsResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__ZqTsIpPars* TsIpPars; };
struct ZqOutp__GetMaxFifoSizeResponse { xsd__unsignedLong* ZqapiResult 1; int MaxFifoSize; };
struct ZqOutp__GetTransmitByteCountResponse { xsd__unsignedLong* ZqapiResult 1; int ByteCount; };
struct ZqOutp__GetTsRateBpsResponse { xsd__unsignedLong* ZqapiResult 1; int TsRate; };
struct ZqOutp__GetTxControlResponse { xsd__unsignedLong* ZqapiResult 1; int TxControl; };
// The answer calls these TxMode and StuffMode, while the request of SetTxMode says TxPacketMode
// and TxStuffMode. Each name has to stay as it is for its own message to be read.
struct ZqOutp__GetTxModeResponse { xsd__unsignedLong* ZqapiResult 1; int TxMode; int StuffMode; };
struct ZqOutp__ResetResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__SetConnectionParamsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__SetFifoSizeResponse { xsd__unsignedLong* ZqapiResult 1; };
// As in the input service, the response element is named differently from its operation.
struct ZqOutp__ChannelSetIpParsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__SetTsRateBpsResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__SetTxControlResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__SetTxModeResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqOutp__SetTxPolarityResponse { xsd__unsignedLong* ZqapiResult 1; };

int ZqOutp__Attach(int PortIdx, bool ProbeOnly, struct ZqOutp__AttachResponse& response);
int ZqOutp__ClearFifo(unsigned int ChannelId, struct ZqOutp__ClearFifoResponse& response);
int ZqOutp__ClearFlags(unsigned int ChannelId, int Latched, struct ZqOutp__ClearFlagsResponse& response);
int ZqOutp__Detach(unsigned int ChannelId, struct ZqOutp__DetachResponse& response);
int ZqOutp__GetConnectionParams(int ChannelId, struct ZqOutp__GetConnectionParamsResponse& response);
int ZqOutp__GetFifoLoad(unsigned int ChannelId, struct ZqOutp__GetFifoLoadResponse& response);
int ZqOutp__GetFifoSize(unsigned int ChannelId, struct ZqOutp__GetFifoSizeResponse& response);
int ZqOutp__GetFlags(unsigned int ChannelId, struct ZqOutp__GetFlagsResponse& response);
int ZqOutp__GetIpPars(unsigned int ChannelId, struct ZqOutp__GetIpParsResponse& response);
int ZqOutp__GetMaxFifoSize(unsigned int ChannelId, struct ZqOutp__GetMaxFifoSizeResponse& response);
int ZqOutp__GetTransmitByteCount(unsigned int ChannelId, struct ZqOutp__GetTransmitByteCountResponse& response);
int ZqOutp__GetTsRateBps(unsigned int ChannelId, struct ZqOutp__GetTsRateBpsResponse& response);
int ZqOutp__GetTxControl(unsigned int ChannelId, struct ZqOutp__GetTxControlResponse& response);
int ZqOutp__GetTxMode(unsigned int ChannelId, struct ZqOutp__GetTxModeResponse& response);
int ZqOutp__Reset(unsigned int ChannelId, int ResetMode, struct ZqOutp__ResetResponse& response);
int ZqOutp__SetConnectionParams(int ChannelId, int MaxRxIdleTime, int MaxRxTime, int MaxRxErrorBurst,
                                struct ZqOutp__SetConnectionParamsResponse& response);
int ZqOutp__SetFifoSize(unsigned int ChannelId, int FifoSize, struct ZqOutp__SetFifoSizeResponse& response);
int ZqOutp__SetIpPars(unsigned int ChannelId, struct Zqapi__ZqTsIpPars* TsIpPars,
                      struct ZqOutp__ChannelSetIpParsResponse& response);
int ZqOutp__SetTsRateBps(unsigned int ChannelId, int TsRate, struct ZqOutp__SetTsRateBpsResponse& response);
// TxControl is the wire value from ZqeTxControlToDevice: hold, 2 in the library, goes out as 1,
// and send stays 3. Passing the library's value unconverted would ask for something else.
int ZqOutp__SetTxControl(unsigned int ChannelId, int TxControl, struct ZqOutp__SetTxControlResponse& response);
// Takes the pair that ZqeTxModeToDevice makes. Mode 19 with flag 0x20 gives wire mode 1 + 0x10 =
// 0x11, and mode 21 with flag 0x40 gives 6 + 0x400 = 0x406.
int ZqOutp__SetTxMode(unsigned int ChannelId, int TxPacketMode, int TxStuffMode,
                      struct ZqOutp__SetTxModeResponse& response);
int ZqOutp__SetTxPolarity(unsigned int ChannelId, int Polarity, struct ZqOutp__SetTxPolarityResponse& response);

// ---- Debug service ----

struct ZqDbg__ReadRegisterResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int Value; };
struct ZqDbg__RegisterCmdResponse { xsd__unsignedLong* ZqapiResult 1; struct ZqDbg__RegisterAr CmdOut; };
struct ZqDbg__WriteRegisterResponse { xsd__unsignedLong* ZqapiResult 1; };

// The debug service has no Attach and no handle: a register is addressed by Type and Offset alone.
// These are both unsigned, so swapping them goes unnoticed by the compiler.
int ZqDbg__ReadRegister(unsigned int Type, unsigned int Offset, struct ZqDbg__ReadRegisterResponse& response);
// Sends a whole block of commands in one exchange and gets a block back. The length of the answer
// is CmdOut.__size and need not equal that of CmdIn.
int ZqDbg__RegisterCmd(unsigned int Type, struct ZqDbg__RegisterAr CmdIn, struct ZqDbg__RegisterCmdResponse& response);
int ZqDbg__WriteRegister(unsigned int Type, unsigned int Offset, unsigned int Value,
                         struct ZqDbg__WriteRegisterResponse& response);

// ---- Manufacturing service ----

struct ZqManuf__AttachResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int DeviceId; };
struct ZqManuf__DetachResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqManuf__ExecuteTestResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int Code; };
struct ZqManuf__GetApplicationResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int Application; };
struct ZqManuf__SetApplicationResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqManuf__UploadFirmwareResponse { xsd__unsignedLong* ZqapiResult 1; unsigned int Progress; };
struct ZqManuf__VpdDeleteResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqManuf__VpdReadResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__VpdItem VpdItem; };
struct ZqManuf__VpdReadRawResponse { xsd__unsignedLong* ZqapiResult 1; struct Zqapi__Buffer VpdData; };
struct ZqManuf__VpdWriteResponse { xsd__unsignedLong* ZqapiResult 1; };
struct ZqManuf__VpdWriteRawResponse { xsd__unsignedLong* ZqapiResult 1; };

// Unlike the device service's Attach, this one sends a Key. The DeviceId it answers is what the
// other manufacturing calls take.
int ZqManuf__Attach(unsigned int Key, struct ZqManuf__AttachResponse& response);
int ZqManuf__Detach(unsigned int DeviceId, struct ZqManuf__DetachResponse& response);
int ZqManuf__ExecuteTest(unsigned int DeviceId, unsigned int Cmd, unsigned int Arg, unsigned int Flags,
                         struct ZqManuf__ExecuteTestResponse& response);
int ZqManuf__GetApplication(unsigned int DeviceId, struct ZqManuf__GetApplicationResponse& response);
int ZqManuf__SetApplication(unsigned int DeviceId, unsigned int Application, unsigned int Flags,
                            struct ZqManuf__SetApplicationResponse& response);
// Data: left out when the caller has no image at all.
int ZqManuf__UploadFirmware(unsigned int DeviceId, struct Zqapi__Buffer* Data, unsigned int Flags,
                            struct ZqManuf__UploadFirmwareResponse& response);
int ZqManuf__VpdDelete(unsigned int DeviceId, unsigned int SectionType, unsigned int Flags, char* Keyword,
                       struct ZqManuf__VpdDeleteResponse& response);
int ZqManuf__VpdRead(unsigned int DeviceId, unsigned int SectionType, unsigned int Flags, char* Keyword, int ItemSize,
                     struct ZqManuf__VpdReadResponse& response);
// Reads by position instead of by keyword. Size is a request only; the number of bytes delivered
// is VpdData.__size in the answer.
int ZqManuf__VpdReadRaw(unsigned int DeviceId, unsigned int SectionType, unsigned int Flags, unsigned int Offset,
                        int Size, struct ZqManuf__VpdReadRawResponse& response);
int ZqManuf__VpdWrite(unsigned int DeviceId, unsigned int SectionType, unsigned int Flags, char* Keyword,
                      struct Zqapi__VpdItem VpdItem, struct ZqManuf__VpdWriteResponse& response);
// Has no size parameter, because the length is that of the block itself, VpdData.__size.
int ZqManuf__VpdWriteRaw(unsigned int DeviceId, unsigned int SectionType, unsigned int Flags, unsigned int Offset,
                         struct Zqapi__Buffer VpdData, struct ZqManuf__VpdWriteRawResponse& response);

// ---- Addressing and discovery: the probe that finds network devices on a local network ----


struct wsa__ServiceNameType {
    // The member __item is the text of the element itself, with the attributes around it. It has
    // to stay the first member for the generator to see the struct as an element with simple
    // content.
    _QName __item;
    @_QName PortName 0;
    @_XML __anyAttribute;
};

// Any elements, kept as raw XML. Held by pointer: an endpoint reference without them (the
// Probe's ReplyTo) writes no empty element for them.
struct wsa__ReferencePropertiesType {
    // Counts the entries of __any and has to stand directly before it, as the generator pairs a
    // size member with the pointer that follows. The same holds wherever this pair appears below.
    int __size;
    _XML* __any;
};

struct wsa__ReferenceParametersType {
    int __size;
    _XML* __any;
};

struct wsa__EndpointReferenceType {
    char* wsa__Address 1;
    struct wsa__ReferencePropertiesType* wsa__ReferenceProperties 0;
    struct wsa__ReferenceParametersType* wsa__ReferenceParameters 0;
    // As a _QName the name is resolved by the runtime against the namespace table, so the prefix
    // in memory can differ from the one the sender wrote.
    _QName wsa__PortType 0;
    struct wsa__ServiceNameType* wsa__ServiceName 0;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

// Ties an answer to its request: the text is the message id of the earlier message, which is how a
// probe match finds its probe. A missing RelationshipType means a reply.
struct wsa__Relationship {
    char* __item;
    @_QName RelationshipType 0;
    @_XML __anyAttribute;
};

// The header blocks, each written with SOAP-ENV:mustUnderstand when present.
struct SOAP_ENV__Header {
    // A receiver that does not understand a block marked this way has to answer with a
    // MustUnderstand fault, which ZqeReadStatus reports as 8. Null members write nothing, so only
    // the blocks that are set place that demand on the other side.
    mustUnderstand char* wsa__MessageID 0;
    mustUnderstand struct wsa__Relationship* wsa__RelatesTo 0;
    mustUnderstand struct wsa__EndpointReferenceType* wsa__From 0;
    mustUnderstand struct wsa__EndpointReferenceType* wsa__ReplyTo 0;
    mustUnderstand struct wsa__EndpointReferenceType* wsa__FaultTo 0;
    mustUnderstand char* wsa__To 0;
    mustUnderstand char* wsa__Action 0;
};

struct wsd__ScopesType {
    char* __item;
    @char* MatchBy 0;
    @_XML __anyAttribute;
};

struct wsd__ProbeType {
    // A list of qualified names, but declared as plain text, so the runtime leaves its prefixes as
    // the sender wrote them. Comparing such names means looking at the local part or resolving the
    // prefix separately.
    char* wsd__Types 0;
    struct wsd__ScopesType* wsd__Scopes 0;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

// wsd:Probe holds one more level, wsd:ProbeType.
struct wsd__ProbeMessage {
    struct wsd__ProbeType* wsd__ProbeType 1;
};

struct wsd__ProbeMatchType {
    struct wsa__EndpointReferenceType* wsa__EndpointReference 1;
    char* wsd__Types 0;
    struct wsd__ScopesType* wsd__Scopes 0;
    char* wsd__XAddrs 0;
    unsigned int wsd__MetadataVersion 1;
    // Embedded by value and required, so a match without it fails strict reading. Because its name
    // has a prefix, this element is qualified on the wire, unlike the members inside it.
    struct Zqapi__ZqeDeviceInfoShort Zqapi__DeviceInfoShort 1;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

// wsd:ProbeMatches holds exactly one wsd:ProbeMatch.
struct wsd__ProbeMatchesMessage {
    struct wsd__ProbeMatchType* wsd__ProbeMatch 1;
};

// ---- The rest of the discovery schema: nothing writes or reads these by itself; the readers'
// dispatch by type and by name knows them ----

// The standard's list form of the matches (the message element holds one match instead).
struct wsd__ProbeMatchesType {
    // Two counted lists live in this struct: __sizeProbeMatch belongs to the matches and __size to
    // the raw elements. Each count has to stay directly in front of its own pointer.
    int __sizeProbeMatch;
    struct wsd__ProbeMatchType* wsd__ProbeMatch;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsd__HelloType {
    struct wsa__EndpointReferenceType* wsa__EndpointReference 1;
    char* wsd__Types 0;
    struct wsd__ScopesType* wsd__Scopes 0;
    char* wsd__XAddrs 0;
    unsigned int wsd__MetadataVersion 1;
    struct Zqapi__ZqeDeviceInfoShort Zqapi__DeviceInfoShort 1;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsd__ByeType {
    struct wsa__EndpointReferenceType* wsa__EndpointReference 1;
    char* wsd__Types 0;
    struct wsd__ScopesType* wsd__Scopes 0;
    char* wsd__XAddrs 0;
    // Optional here and held by pointer, so a farewell without a version can be told from version
    // 0. In the hello message the same element is required and held by value.
    unsigned int* wsd__MetadataVersion 0;
    struct Zqapi__ZqeDeviceInfoShort Zqapi__DeviceInfoShort 1;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

// wsd:Hello and wsd:Bye hold one more level, as wsd:Probe does.
struct _wsd__Hello {
    // The leading underscore marks the type as that of the element itself, which keeps it apart
    // from wsd__HelloType, the type of the level inside.
    struct wsd__HelloType* wsd__HelloType 1;
};

struct _wsd__Bye {
    struct wsd__ByeType* wsd__ByeType 1;
};

struct wsd__ResolveType {
    struct wsa__EndpointReferenceType* wsa__EndpointReference 1;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsd__ResolveMatchType {
    struct wsa__EndpointReferenceType* wsa__EndpointReference 1;
    char* wsd__Types 0;
    struct wsd__ScopesType* wsd__Scopes 0;
    // Required here, while the probe match lets the addresses be absent: a resolve match exists to
    // deliver them.
    char* wsd__XAddrs 1;
    unsigned int wsd__MetadataVersion 1;
    struct Zqapi__ZqeDeviceInfoShort Zqapi__DeviceInfoShort 1;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsd__ResolveMatchesType {
    struct wsd__ResolveMatchType* wsd__ResolveMatch 0;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsd__AppSequenceType {
    // InstanceId, SequenceId and MessageNumber are attributes, so the element has no content of
    // its own.
    @unsigned int InstanceId 1;
    @char* SequenceId 0;
    @unsigned int MessageNumber 1;
    @_XML __anyAttribute;
};

struct wsd__SigType {
    int __size;
    _XML* __any;
    // The attributes are declared after the raw elements but are written in the start tag, so
    // their place in the struct does not affect the message. Only KeyId may be missing.
    @char* Scheme 1;
    @char* KeyId 0;
    @char* Refs 1;
    @char* Sig 1;
    @_XML __anyAttribute;
};

struct wsd__SecurityType {
    struct wsd__SigType* wsd__Sig 0;
    @_XML __anyAttribute;
};

struct wsdp__LocalizedStringType {
    char* __item;
    @_XML __anyAttribute;
};

struct wsdp__ThisModelType {
    // Manufacturer and ModelName are lists of localized strings, each with its own count right
    // before it, so that one name can be given in several languages.
    int __sizeManufacturer;
    struct wsdp__LocalizedStringType* wsdp__Manufacturer;
    char* wsdp__ManufacturerUrl 0;
    int __sizeModelName;
    struct wsdp__LocalizedStringType* wsdp__ModelName;
    char* wsdp__ModelNumber 0;
    char* wsdp__ModelUrl 0;
    char* wsdp__PresentationUrl 0;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsdp__ThisDeviceType {
    int __sizeFriendlyName;
    struct wsdp__LocalizedStringType* wsdp__FriendlyName;
    char* wsdp__FirmwareVersion 0;
    char* wsdp__SerialNumber 0;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

struct wsdp__HostServiceType {
    struct wsa__EndpointReferenceType* wsa__EndpointReference 1;
    char* wsdp__Types 0;
    char* wsdp__ServiceId 1;
    int __size;
    _XML* __any;
    @_XML __anyAttribute;
};

// The underscore in front again marks an element's own type. The content is kept as raw XML, and
// Type has to be known before it can be interpreted.
struct _wsdp__Relationship {
    int __size;
    _XML* __any;
    @char* Type 1;
    @_XML __anyAttribute;
};

struct wsdp__AssertionType {
    @_XML __anyAttribute;
};

// The enumerations, each value as its standard defines it (a qualified name or a URI).
enum wsa__FaultSubcodeValues {
    // The text on the wire comes from the enumerator's name, with the double underscore standing
    // for the colon after the prefix. Renaming one changes the message, while the numeric values
    // do not appear in it.
    wsa__InvalidMessageInformationHeader,
    wsa__MessageInformationHeaderRequired,
    wsa__DestinationUnreachable,
    wsa__ActionNotSupported,
    wsa__EndpointUnavailable
};
enum wsa__RelationshipTypeValues { wsa__Reply };
enum wsd__FaultCodeType { wsd__MatchingRuleNotSupported };
enum wsd__RelationshipType { wsd__Suppression };
enum wsdp__DiscoveryTypeValues { wsdp__Device };
enum wsdp__DeviceSoapFaultSubcodeQNames { wsdp__FilterActionNotSupported };
// The part up to the second double underscore only repeats the enumeration's name, which keeps
// enumerators of different types apart. The rest is the URI with the characters that C++ does not
// allow spelt as hexadecimal codes: _x003a is a colon, _x002f a slash and _x002e a dot. The
// enumerations below use the same spelling.
enum wsdp__DeviceActionURIs { wsdp__DeviceActionURIs__http_x003a_x002f_x002fschemas_x002exmlsoap_x002eorg_x002fws_x002f2006_x002f02_x002fdevprof_x002fFault };
enum wsdp__DeviceEventingFilterDialectURIs { wsdp__DeviceEventingFilterDialectURIs__http_x003a_x002f_x002fschemas_x002exmlsoap_x002eorg_x002fws_x002f2006_x002f02_x002fdevprof_x002fAction };
enum wsdp__DeviceMetadataDialectURIs { wsdp__DeviceMetadataDialectURIs__http_x003a_x002f_x002fschemas_x002exmlsoap_x002eorg_x002fws_x002f2006_x002f02_x002fdevprof_x002fThisModel, wsdp__DeviceMetadataDialectURIs__http_x003a_x002f_x002fschemas_x002exmlsoap_x002eorg_x002fws_x002f2006_x002f02_x002fdevprof_x002fThisDevice, wsdp__DeviceMetadataDialectURIs__http_x003a_x002f_x002fschemas_x002exmlsoap_x002eorg_x002fws_x002f2006_x002f02_x002fdevprof_x002fRelationship };
enum wsdp__DeviceRelationshipTypeURIs { wsdp__DeviceRelationshipTypeURIs__http_x003a_x002f_x002fschemas_x002exmlsoap_x002eorg_x002fws_x002f2006_x002f02_x002fdevprof_x002fhost };

// The list types are plain texts.
typedef char* wsd__QNameListType;
// As plain text, a list arrives as one string with its items separated by white space, and whoever
// uses it has to split it.
typedef char* wsd__UriListType;
typedef char* wsd__OpenRelationshipType;
typedef char* wsd__FaultCodeOpenType;
typedef char* wsdp__QNameListType;
typedef char* wsdp__DeviceRelationshipTypes;
typedef char* wsdp__DeviceEventingFilterDialects;
typedef char* wsdp__DeviceSoapFaultSubcodes;
