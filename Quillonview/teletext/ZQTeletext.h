#pragma once
// The teletext decoder of one PID: assembles pages from the packets of the data units, per
// magazine (parallel transmission) or for all magazines (serial transmission), and files each
// completed page in a store keyed by page number and subpage.

#include "Quillonview/teletext/TtPage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace Teletext {

// Where the decoders' diagnostics go: (context, text, level). Unset, they are dropped.
using TtLogCallback = void (*)(void* context, std::u16string_view text, int level);

// The decoders' notion of now, as FILETIME; the system clock unless a test sets another.
using TtClock = std::function<FileTime()>;
FileTime SystemFileTime();

class ZQTeletext {
public:
    using PageStore = std::map<std::uint32_t, TtPage>;

    explicit ZQTeletext(std::int32_t pid = -1, TtClock clock = {});
    virtual ~ZQTeletext() = default;
    ZQTeletext(const ZQTeletext&) = delete;
    ZQTeletext& operator=(const ZQTeletext&) = delete;

    // One packet: the magazine as transmitted (0 for 8), the packet number and the 40 bytes
    // after the address.
    void ReceivePacket(int magazine, int packet, const std::uint8_t* bytes);
    // The PID's packets were interrupted (packets lost, or the input started again): each page in
    // assembly is filed with what it received, and the packets that follow belong to no page
    // until the next header of their magazine.
    void Interrupt();
    // Removes pages not seen for two minutes (longer for pages with rotating subpages).
    void PurgeOldPages();
    // Sends a diagnostic to the log sink (level 0) when one is set.
    void Log(std::u16string_view text) const;

    void SetLogSink(TtLogCallback callback, void* context)
    {
        m_logCallback = callback;
        m_logContext = context;
    }
    FileTime Now() const { return m_clock ? m_clock() : SystemFileTime(); }

    // Read directly by the copier, the views and the composer.
    PageStore pages;
    TtMagazinePackets magazinePackets[8];
    std::int32_t pid = -1;
    FileTime lastActivity = 0;
    std::uint32_t snapshotState = 0;
    std::uint32_t latestKeyByPage[2048];
    // -1 before the first good header, then 0 parallel, 1 serial.
    std::int32_t transmissionMode = -1;

    // The assembly buffer the last packet went to (tests look at it).
    const TtPage& CurrentBuffer() const { return m_buffers[m_current]; }

protected:
    // Hooks called when a page is filed new, filed over a stored one, or aged out.
    virtual void OnPageAdded(const TtPage&) {}
    virtual void OnPageReplaced(const TtPage&) {}
    virtual void OnPageRemoved(const TtPage&) {}

private:
    void ReceiveHeader(int magazine, const std::uint8_t* bytes);
    void CompletePage(TtPage& buffer);
    void TidyStore(const TtPage& buffer);
    void StampTiming(TtPage& buffer, TtPage* stored, FileTime now);

    TtClock m_clock;
    TtLogCallback m_logCallback = nullptr;
    void* m_logContext = nullptr;
    TtPage m_buffers[8];
    int m_current = 1;
};

}  // namespace Teletext
