#pragma once
// The teletext decoders of a stream, one per PID, fed with the complete PES packets of every
// teletext PID. The analysis owns one map; the document keeps a second with the display copies.

#include "Quillonview/teletext/ZQTeletext.h"
#include "Quillonview/tsanalysis/EsInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Teletext {

class TtDecoderMap final : public ITeletextPesFilter {
public:
    // Makes the decoder of a new PID; the plain decoder on the system clock when unset.
    using Factory = std::function<std::unique_ptr<ZQTeletext>(std::int32_t pid)>;

    TtDecoderMap() = default;
    explicit TtDecoderMap(Factory factory) : m_factory(std::move(factory)) {}

    // One PES packet of a teletext PID, from its start code prefix on.
    void ProcessPes(std::int32_t pid, const std::uint8_t* data, std::size_t length);
    void FilterPes(int pid, const PesBuffer& pes) override;
    void Interrupted(int pid) override;

    // The decoder of the PID, made when there is none yet.
    ZQTeletext& GetDecoder(std::int32_t pid);
    // The decoder of the PID, or null.
    ZQTeletext* FindDecoder(std::int32_t pid);
    // Destroys the PID's decoder with its page store.
    void DeleteTeletextDecoder(std::int32_t pid);
    // Destroys every decoder (a new analysis).
    void Clear() override { m_decoders.clear(); }

    const std::map<std::int32_t, std::unique_ptr<ZQTeletext>>& Decoders() const { return m_decoders; }

private:
    Factory m_factory;
    std::map<std::int32_t, std::unique_ptr<ZQTeletext>> m_decoders;
};

}  // namespace Teletext
