/*
 * Builds demodulators and input stages for a configuration and holds what the demodulators share:
 * their output list and two CRC routines. Creating a demodulator clears the caller's pointer,
 * tries a registered test factory, and only without one makes the built-in choice by standard.
 * From then on Process drives the work: it drops outputs closed earlier, then hands the bytes to
 * the derived class's ProcessBlock. The input stage only forwards its bytes to a call-back.
 */
#include "platform/modkit/KitDemod.h"

#include <algorithm>
#include <atomic>

namespace Modkit {

std::unique_ptr<KitDemodulator> KitCreateT2MiDemodulator(const KitConfig& config);
std::unique_ptr<KitDemodulator> KitCreateDabDemodulator(const KitConfig& config);

namespace {

// One entry per top byte, holding the effect of eight shift steps. For i = 1, seven shifts bring
// the bit to the top and the eighth gives t[1] = 0x04C11DB7.
struct Crc32Table {
    std::uint32_t t[256];
    Crc32Table()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int b = 0; b < 8; ++b)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
    }
};

struct Crc8Table {
    std::uint8_t t[256];
    Crc8Table()
    {
        for (int i = 0; i < 256; ++i) {
            std::uint8_t c = static_cast<std::uint8_t>(i);
            for (int b = 0; b < 8; ++b)
                c = static_cast<std::uint8_t>((c & 0x80) ? (c << 1) ^ 0xD5 : c << 1);
            t[i] = c;
        }
    }
};

// Filled by constructors at start-up, so the CRC routines must not be relied on in another file's
// static initialisers.
const Crc32Table kCrc32;
const Crc8Table kCrc8;

}  // namespace

std::uint32_t KitCrc32(const std::uint8_t* data, std::size_t length) noexcept
{
    // With no final inversion, running over data followed by its CRC, high byte first, gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ kCrc32.t[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

std::uint8_t KitCrc8(const std::uint8_t* data, std::size_t length) noexcept
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = kCrc8.t[crc ^ data[i]];
    return crc;
}

void KitFillDefaults(KitStandard standard, KitConfig& config)
{
    // Call-backs and PIDs are cleared too, so set them after this call.
    config = KitConfig{};
    config.standard = standard;
}

// The list owns the output; the returned pointer stays good until the first Process after its
// closing.
KitOutput* KitDemodulator::AddOutput(std::int64_t streamId, std::int32_t kind)
{
    auto out = std::make_unique<KitOutput>();
    out->streamId = streamId;
    out->kind = kind;
    m_Outputs.push_back(std::move(out));
    return m_Outputs.back().get();
}

void KitDemodulator::CloseStreamOutput(KitOutput* output)
{
    // Only marked: a block may be iterating the outputs right now.
    for (auto& o : m_Outputs)
        if (o.get() == output)
            o->closed = true;
}

void KitDemodulator::Process(const std::uint8_t* data, std::size_t length)
{
    std::erase_if(m_Outputs, [](const auto& o) { return o->closed; });
    ProcessBlock(data, length);
}

namespace {
std::atomic<KitDemodulatorFactory> g_TestFactories[kKitStandardCount];
}  // namespace

void KitSetTestFactory(KitStandard standard, KitDemodulatorFactory factory)
{
    if (standard >= 0 && standard < kKitStandardCount)
        g_TestFactories[standard].store(factory);
}

KitResult KitCreateDemodulator(const KitConfig& config, std::unique_ptr<KitDemodulator>& out)
{
    out.reset();
    if (config.standard >= 0 && config.standard < kKitStandardCount) {
        // Loaded once, so the pointer tested is the one called even if the slot changes meanwhile.
        if (KitDemodulatorFactory f = g_TestFactories[config.standard].load()) {
            out = f(config);
            return out ? KitResult::Ok : KitResult::InvalidArg;
        }
    }
    switch (config.standard) {
    // The default t2miPid of -1 is refused here, and 0x1FFF is the null-packet PID, so 0x1FFE is
    // the highest accepted.
    case kKitDvbT2:
        // Only behind the T2-MI input stage: the stand-in has no DVB-T2 receiver for samples.
        if (config.t2miPid < 0 || config.t2miPid > 0x1FFE)
            return KitResult::NotSupported;
        out = KitCreateT2MiDemodulator(config);
        break;
    case kKitDab:
        out = KitCreateDabDemodulator(config);
        break;
    default:
        return KitResult::NotSupported;
    }
    return out ? KitResult::Ok : KitResult::InvalidArg;
}

std::size_t KitStageConfigSize(KitStageKind kind)
{
    return kind == kKitStageT2mi ? sizeof(KitStageConfig) : 0;
}

void KitInitStageConfig(KitStageKind kind, KitStageConfig& config)
{
    config = KitStageConfig{};
    config.kind = kind;
}

void KitInputStage::Feed(const std::uint8_t* data, std::int32_t length)
{
    // The call-back runs on the caller's thread with the caller's own pointer; zero and negative
    // lengths are dropped.
    if (length > 0 && m_Config.output)
        m_Config.output(m_Config.context, data, length);
}

KitResult KitCreateInputStage(const KitStageConfig& config, std::unique_ptr<KitInputStage>& out)
{
    out.reset();
    // The ATSC 3.0 STLTP stage needs an ATSC 3.0 demodulator behind it, which the stand-in lacks.
    if (config.kind != kKitStageT2mi || !config.output)
        return KitResult::NotSupported;
    out = std::make_unique<KitInputStage>(config);
    return KitResult::Ok;
}

}  // namespace Modkit
