#pragma once
// Descriptors of the fixed-layout structures through which an audio/video encoder device is
// configured and watched: per structure the header, configuration and status fields with their
// byte offsets, roles and value constraints, and the fields' names, so that generic code can
// list, range-check, read and write them by name.

#include <cstdint>

namespace Zqapi {

struct OstroFieldDescr {
    std::int32_t m_Offset;  // bytes into the configuration (header, configuration) or status structure
    std::int32_t m_Flags;   // 1 configuration, 2 status, 4 read-only; 8, 16 or 32 on a writable field
    std::int32_t m_Kind;    // 0 unsigned range, 1 signed range, 2 boolean, 3 one of a list
    std::int32_t m_Min;
    std::int32_t m_Max;     // unsigned for kind 0: -1 is 4294967295
    std::int32_t m_NumValues;
    const std::int32_t* m_Values;
};

class OstroStructDescrBase {
public:
    virtual int GetNumFields() const = 0;
    virtual int GetNumConfigFields() const = 0;
    virtual int GetNumStatusFields() const = 0;
    // Header fields first, then configuration, then status; both arrays have GetNumFields entries.
    virtual const OstroFieldDescr* GetFields() const = 0;
    virtual const char* const* GetFieldNames() const = 0;

protected:
    ~OstroStructDescrBase() = default;
};

// A structure's identifier: a three-character code with its terminating zero, and an index.
struct OstroStructId {
    OstroStructId(const char* text, int index);
    std::uint32_t m_Code;  // the four code bytes big-endian
    char m_Text[4];
    std::int32_t m_Index;
};

template <int NumConfig, int NumStatus>
class OstroDescrOf : public OstroStructDescrBase {
public:
    constexpr OstroDescrOf(const OstroFieldDescr* fields, const char* const* names) : m_Fields(fields), m_Names(names) {}
    int GetNumFields() const override { return 3 + NumConfig + NumStatus; }
    int GetNumConfigFields() const override { return NumConfig; }
    int GetNumStatusFields() const override { return NumStatus; }
    const OstroFieldDescr* GetFields() const override { return m_Fields; }
    const char* const* GetFieldNames() const override { return m_Names; }

private:
    const OstroFieldDescr* m_Fields;
    const char* const* m_Names;
};

class OstroSystem final : public OstroDescrOf<1, 4> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroSystem& Instance();
};

class OstroHardware final : public OstroDescrOf<0, 2> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroHardware& Instance();
};

class OstroChannel final : public OstroDescrOf<1, 1> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroChannel& Instance();
};

class OstroTsMux final : public OstroDescrOf<3, 2> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroTsMux& Instance();
};

class OstroTsProg final : public OstroDescrOf<4, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroTsProg& Instance();
};

class OstroTsPid final : public OstroDescrOf<0, 3> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroTsPid& Instance();
};

class OstroVidCap final : public OstroDescrOf<14, 24> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroVidCap& Instance();
};

class OstroVidEnc final : public OstroDescrOf<27, 8> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroVidEnc& Instance();
};

class OstroH264Enc final : public OstroDescrOf<5, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroH264Enc& Instance();
};

class OstroMp2vEnc final : public OstroDescrOf<6, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroMp2vEnc& Instance();
};

class OstroAudCap final : public OstroDescrOf<2, 1> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroAudCap& Instance();
};

class OstroAudEnc final : public OstroDescrOf<11, 2> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroAudEnc& Instance();
};

class OstroAacEnc final : public OstroDescrOf<5, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroAacEnc& Instance();
};

class OstroAc3Enc final : public OstroDescrOf<5, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroAc3Enc& Instance();
};

class OstroMpaEnc final : public OstroDescrOf<1, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroMpaEnc& Instance();
};

class OstroAesEnc final : public OstroDescrOf<1, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroAesEnc& Instance();
};

class OstroDbyMeta final : public OstroDescrOf<33, 0> {
public:
    using OstroDescrOf::OstroDescrOf;
    static const OstroDbyMeta& Instance();
};

// Every descriptor with its class name, for tools that list them.
struct OstroDescrEntry {
    const char* m_Name;
    const OstroStructDescrBase* m_Descr;
};
const OstroDescrEntry* OstroDescriptors(int& count);

}  // namespace Zqapi
