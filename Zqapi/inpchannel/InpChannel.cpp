/*
 * Provides the common base of the input channels: it holds the device reference and the port HAL,
 * watches for removal and power events, and passes I/O configuration to whichever of the two
 * interfaces is present. Attach fills this state and the destructor takes it down. DetectIoStd
 * finds the incoming standard by driving the virtual receive methods through trial runs, so it is
 * of use only where a subclass implements them. Register calls go to the port HAL if it offers
 * that interface; the remaining operations answer NotSupported() until overridden.
 */
#include "Zqapi/inpchannel/InpChannel.h"

#include <chrono>
#include <thread>
#include <vector>

namespace Zqapi {

InpChannel::InpChannel(std::int32_t portIndex) : m_portIndex(portIndex) {}

InpChannel::~InpChannel()
{
    // The subscriptions go first: once Unsubscribe returns, no callback runs on this object.
    if (m_removalSubscription != nullptr) GetEventSubscriptions().Unsubscribe(m_removalSubscription);
    if (m_powerSubscription != nullptr) GetEventSubscriptions().Unsubscribe(m_powerSubscription);
    // The port was opened through the device's HAL, so it closes while the device reference is
    // still held.
    m_portHal.reset();
    if (m_device != nullptr) m_device->Release();
}

// ---- Attach and device events ------------------------------------------------------------------

ZQAPI_RESULT InpChannel::Attach(Device* device, bool)
{
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    m_device = device;
    // Taken before the port is opened and given back on the failure paths, where m_device also
    // becomes null so that the destructor does not release it again.
    device->AddRef();
    // A device without a HAL leaves m_portHal empty, which is no error: configuration then goes
    // through the device when HasDal() is true.
    if (ZqHal* hal = device->GetHal()) {
        const ZQAPI_RESULT r = hal->OpenPort(m_portIndex, m_portHal);
        if (ZqFailed(r)) {
            m_portHal.reset();
            m_device->Release();
            m_device = nullptr;
            return r;
        }
    }
    // The flags are cleared and m_serial is set before subscribing, because EventCallback compares
    // the serial and may run as soon as a subscription exists.
    m_powerSeen = false;
    m_removalSeen = false;
    m_serial = device->Serial();
    ZQAPI_RESULT r = ZQAPI_OK;
    if (device->Category() != 3) {
        // Removal is subscribed to globally, so events of other devices can arrive and
        // EventCallback has to filter them; the power event is bound to this device. `this` is the
        // context, which is why the destructor unsubscribes before anything else.
        r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_GLOBAL, nullptr, EventCallback,
                                              ZQAPI_EVENT_DEVICE_REMOVAL, this, &m_removalSubscription);
        // A network card has no device events of its own; its removal is all there is to hear.
        if (ZqSuccess(r) && (device->GetHal() != nullptr || device->HasDal()))
            r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, EventCallback, kPowerEvent, this,
                                                  &m_powerSubscription);
    }
    // Copied once for later decisions: m_caps picks the trials in DetectIoStd, and
    // FrmBufInpChannel tests m_category, m_typeNumber and m_descValue, the last holding what
    // FirmwareVersion() returned.
    m_caps = device->GetPortCaps(m_portIndex);
    m_category = device->Category();
    m_descValue = device->FirmwareVersion();
    m_typeNumber = device->TypeNumber();
    m_numPorts = device->NumPorts();
    if (ZqFailed(r)) {
        m_device->Release();
        m_device = nullptr;
    }
    return r;
}

// Only records what happened; CheckDeviceEvents turns it into an error code when asked. The serial
// in m_Value2 must equal m_serial, so the removal of another card leaves this channel alone. No
// flag is reset here; Attach does that.
void InpChannel::EventCallback(std::uint32_t eventId, const ZqEventArgs* args)
{
    if (args == nullptr) return;
    auto* self = static_cast<InpChannel*>(args->m_Context);
    if (static_cast<std::int64_t>(args->m_Value2) != self->m_serial) return;
    if (eventId == ZQAPI_EVENT_DEVICE_REMOVAL || eventId == kDriverRemovalEvent) self->m_removalSeen = true;
    if (eventId == kPowerEvent) self->m_powerSeen = true;
}

// Removal wins when both events were seen. Reading the flags does not clear them, so later calls
// give the same answer.
ZQAPI_RESULT InpChannel::CheckDeviceEvents() const
{
    if (m_removalSeen) return ZQAPI_E_EVENT_REMOVAL;
    if (m_powerSeen) return ZQAPI_E_EVENT_POWER;
    return ZQAPI_OK;
}

// ---- I/O configuration ---------------------------------------------------------------------------

ZQAPI_RESULT InpChannel::GetIoConfig(ZqIoConfigItem* items, std::int32_t count)
{
    if (items == nullptr || count < 0) return ZQAPI_E_INVALID_ARG;
    // The port HAL has priority; the device serves only when there is none and HasDal() is true.
    // Both take a zero-based port here, hence m_Port - 1 for the one-based items.
    const bool viaDevice = !m_portHal && m_device != nullptr && m_device->HasDal();
    if (!m_portHal && !viaDevice) return ZQAPI_E_NOT_SUPPORTED;
    for (std::int32_t i = 0; i < count; ++i) {
        ZqIoConfigItem& item = items[i];
        if (viaDevice) {
            const ZQAPI_RESULT r = m_device->GetIoConfig(item.m_Port - 1, item.m_Group, item.m_Value, item.m_SubValue,
                                                         item.m_ParXtra0, item.m_ParXtra1);
            // Stops at the first failure; the items before it have been filled in by then.
            if (ZqFailed(r)) return r;
            continue;
        }
        const ZQAPI_RESULT r = m_portHal->GetIoConfig(item.m_Port - 1, item.m_Group, item.m_Value, item.m_SubValue,
                                                      item.m_ParXtra0, item.m_ParXtra1);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT InpChannel::GetIoConfigItem(std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                         std::int64_t& extra0, std::int64_t& extra1)
{
    // Works on a local item so that the caller's four outputs stay untouched on failure.
    // DetectIoStd uses this method to save the whole setting before its trials.
    ZqIoConfigItem item{m_portIndex + 1, group, -1, -1, -1, -1};
    const ZQAPI_RESULT r = GetIoConfig(&item, 1);
    if (ZqFailed(r)) return r;
    value = item.m_Value;
    subValue = item.m_SubValue;
    extra0 = item.m_ParXtra0;
    extra1 = item.m_ParXtra1;
    return r;
}

ZQAPI_RESULT InpChannel::SetIoConfig(const ZqIoConfigItem* items, std::int32_t count)
{
    if (items == nullptr || count <= 0) return ZQAPI_E_INVALID_ARG;
    if (!m_portHal && m_device != nullptr && m_device->HasDal()) return m_device->SetIoConfig(items, count);
    if (!m_portHal) return ZQAPI_E_NOT_SUPPORTED;
    // The HAL has an item type of its own, so the list is copied field by field and handed over in
    // one call. The port number stays one-based here, while GetIoConfig subtracts 1.
    std::vector<ZqHalIoItem> hal(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        hal[static_cast<std::size_t>(i)] = {items[i].m_Port, items[i].m_Group, items[i].m_Value, items[i].m_SubValue,
                                            items[i].m_ParXtra0, items[i].m_ParXtra1};
    return m_portHal->SetIoConfig(hal.data(), count);
}

ZQAPI_RESULT InpChannel::SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                         std::int64_t extra0, std::int64_t extra1)
{
    const ZqIoConfigItem item{m_portIndex + 1, group, value, subValue, extra0, extra1};
    return SetIoConfig(&item, 1);
}

// ---- Detection of the input standard -------------------------------------------------------------

ZQAPI_RESULT InpChannel::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    // The present setting is saved first, since the trials overwrite it. The current status may
    // then settle the matter; only if it does not do the trials run. They interrupt reception, and
    // a port with all four capabilities and no signal sleeps 500 + 500 + 4 * 100 = 1400 ms.
    std::int32_t savedValue = -1, savedSub = -1;
    std::int64_t savedX0 = -1, savedX1 = -1;
    ZQAPI_RESULT r = GetIoConfigItem(ZQIO_IOSTD, savedValue, savedSub, savedX0, savedX1);
    if (ZqFailed(r)) return r;

    std::int32_t size = -1, second = -1, lock = -1, bit0 = -1, bit1 = -1, bit2 = -1;
    r = GetStatus(size, second, lock, bit0, bit1, bit2);
    if (ZqFailed(r)) return r;
    // ASI and SPI need bit0 at 1 and a nonzero size besides the lock. For the SDI kinds size is a
    // code, 1 for 525 lines and 2 for 625, so a locked SDI port reporting 2 returns ZQIO_625I50
    // without any trial.
    if (lock == 1) {
        // The present configuration may be locked already.
        if ((savedValue == ZQIO_ASI || savedValue == ZQIO_SPI) && bit0 == 1 && size != 0) {
            value = savedValue;
            subValue = -1;
            return ZQAPI_OK;
        }
        if (savedValue == ZQIO_SDI && (size == 1 || size == 2)) {
            value = ZQIO_SDI;
            subValue = size == 1 ? ZQIO_525I59_94 : ZQIO_625I50;
            return ZQAPI_OK;
        }
        if (savedValue == ZQIO_SPISDI && (size == 1 || size == 2)) {
            value = ZQIO_SPISDI;
            subValue = size == 1 ? ZQIO_SPI525I59_94 : ZQIO_SPI625I50;
            return ZQAPI_OK;
        }
    }

    // One trial: the standard set, reception started, a wait, the status.
    const auto trial = [&](std::int32_t v, std::int32_t sub, int waitMs, ZQAPI_RESULT& failure) {
        // Reception stops before the standard changes, as FrmBufInpChannel refuses a change while
        // receiving. The FIFO is cleared before reception starts again, and the wait gives the
        // input time to lock.
        SetRxControl(0);
        const ZQAPI_RESULT set = SetIoConfigItem(ZQIO_IOSTD, v, sub, -1, -1);
        if (ZqFailed(set)) {
            // Only a standard that cannot be set counts as a failure and ends the search with its
            // error; a missing signal does not.
            failure = set;
            return false;
        }
        ClearFifo();
        SetRxControl(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        // The result of GetStatus is not tested, so values of the previous trial must go: a call
        // that fails before writing leaves lock at -1, which no check below accepts.
        size = lock = -1;
        GetStatus(size, second, lock, bit0, bit1, bit2);
        return true;
    };
    ZQAPI_RESULT failure = ZQAPI_OK;
    bool found = false;
    std::int32_t foundValue = -1, foundSub = -1;
    if (m_caps.Has(ZQCAP_ASI)) {
        if (!trial(ZQIO_ASI, -1, 500, failure)) return failure;
        if (size != 0 && lock == 1) found = true, foundValue = ZQIO_ASI, foundSub = -1;
    }
    // Runs even when ASI was found, and a lock here replaces that result; the SDI searches further
    // down are skipped once something is found.
    if (m_caps.Has(ZQCAP_SPI)) {
        if (!trial(ZQIO_SPI, -1, 500, failure)) return failure;
        if (size != 0 && lock == 1) found = true, foundValue = ZQIO_SPI, foundSub = -1;
    }
    // The two line standards are tried one after the other, because the size code must match the
    // one set: 1 for 525 lines, 2 for 625. A lock with another code does not count.
    if (!found && m_caps.Has(ZQCAP_SDI)) {
        if (!trial(ZQIO_SDI, ZQIO_525I59_94, 100, failure)) return failure;
        if (size == 1 && lock == 1) {
            found = true, foundValue = ZQIO_SDI, foundSub = ZQIO_525I59_94;
        } else {
            if (!trial(ZQIO_SDI, ZQIO_625I50, 100, failure)) return failure;
            if (size == 2 && lock == 1) found = true, foundValue = ZQIO_SDI, foundSub = ZQIO_625I50;
        }
    }
    if (!found && m_caps.Has(ZQCAP_SPISDI)) {
        if (!trial(ZQIO_SPISDI, ZQIO_SPI525I59_94, 100, failure)) return failure;
        if (size == 1 && lock == 1) {
            found = true, foundValue = ZQIO_SPISDI, foundSub = ZQIO_SPI525I59_94;
        } else {
            if (!trial(ZQIO_SPISDI, ZQIO_SPI625I50, 100, failure)) return failure;
            if (size == 2 && lock == 1) found = true, foundValue = ZQIO_SPISDI, foundSub = ZQIO_SPI625I50;
        }
    }
    // The saved setting is put back whether or not a standard was found, so a caller who wants the
    // detected one has to apply the returned pair itself.
    SetIoConfigItem(ZQIO_IOSTD, savedValue, savedSub, savedX0, savedX1);
    if (!found) return ZQAPI_E_NO_VIDSTD;
    value = foundValue;
    subValue = foundSub;
    return ZQAPI_OK;
}

// ---- Operations the base does not define ---------------------------------------------------------

ZQAPI_RESULT InpChannel::GetAsiRxValue(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::RefreshConfig() { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetAntPower(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SpiQuerySingle(std::int32_t, std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SpiQueryPair(std::int32_t, std::int32_t&, std::int32_t&) { return NotSupported(); }

// ---- Register access ----

namespace {

// Yields null both for an empty pointer, as before Attach, and for a HAL that does not implement
// IZqHalInt. The register methods below test for null and answer NotSupported() in both cases.
IZqHalInt* RegisterInterface(const std::unique_ptr<ZqHal>& hal) { return dynamic_cast<IZqHalInt*>(hal.get()); }

}  // namespace

ZQAPI_RESULT InpChannel::ReadRegister(std::int32_t offset, std::uint32_t& value)
{
    IZqHalInt* regs = RegisterInterface(m_portHal);
    return regs != nullptr ? regs->ReadRegister(offset, value) : NotSupported();
}
ZQAPI_RESULT InpChannel::ReadRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                           std::uint32_t& value)
{
    IZqHalInt* regs = RegisterInterface(m_portHal);
    return regs != nullptr ? regs->ReadRegisterField(offset, mask, shift, value) : NotSupported();
}
ZQAPI_RESULT InpChannel::WriteRegister(std::int32_t offset, std::uint32_t value)
{
    IZqHalInt* regs = RegisterInterface(m_portHal);
    return regs != nullptr ? regs->WriteRegister(offset, value) : NotSupported();
}
ZQAPI_RESULT InpChannel::WriteRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                            std::uint32_t value)
{
    IZqHalInt* regs = RegisterInterface(m_portHal);
    return regs != nullptr ? regs->WriteRegisterField(offset, mask, shift, value) : NotSupported();
}
ZQAPI_RESULT InpChannel::SetLoopBackMode(std::int32_t on)
{
    IZqHalInt* regs = RegisterInterface(m_portHal);
    return regs != nullptr ? regs->SetLoopBackMode(on) : NotSupported();
}
ZQAPI_RESULT InpChannel::WriteLoopBackData(const std::uint8_t* data, std::int32_t length)
{
    IZqHalInt* regs = RegisterInterface(m_portHal);
    return regs != nullptr ? regs->WriteLoopBackData(data, length) : NotSupported();
}

// The defaults from here on write none of their outputs, except for the count of the two
// constellation calls. Callers must preset outputs or test the result, as DetectIoStd does by
// starting from -1.
ZQAPI_RESULT InpChannel::CheckReadArgs(const std::uint8_t*, std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::ClearFlags(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetFifoLoad(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetFlags(std::int32_t&, std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetMaxFifoSize(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetRxControl(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetRxMode(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetStatus(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                                   std::int32_t&)
{
    return NotSupported();
}
ZQAPI_RESULT InpChannel::GetTsRateBps(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::LedControl(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::PolarityControl(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetEqualiser(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::Read(std::uint8_t*, std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::Reset(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetRxControl(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetRxMode(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetIpPars(ZqIpParsInt&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::CheckSdiFrame(std::uint32_t*, const std::uint32_t*, std::int32_t&, bool&)
{
    return NotSupported();
}
ZQAPI_RESULT InpChannel::GetSdiFrameSize(std::uint32_t*, std::int32_t&, bool&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetSdiFrameFormat(bool&, std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetIpStat(IpRxStatistics&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetIpPars(ZqIpParsInt&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetFifoSize(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetDemodControl(ZqDemodPars&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetDemodControl(const ZqDemodPars&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::Tune(std::int64_t, const ZqDemodPars&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetTunerFrequency(std::int64_t, std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::LnbEnable(bool) { return NotSupported(); }
ZQAPI_RESULT InpChannel::LnbEnableTone(bool) { return NotSupported(); }
ZQAPI_RESULT InpChannel::LnbSetVoltage(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetSpectralInversion(bool) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetDemodControl(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&)
{
    return NotSupported();
}
// This and the other Tune are overloads: a subclass that overrides only one hides the other for
// calls through its own type unless it adds a using-declaration. The same goes for the two
// GetDemodControl forms.
ZQAPI_RESULT InpChannel::Tune(std::int64_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    return NotSupported();
}
ZQAPI_RESULT InpChannel::RegisterDemodCallback(IZqDemodEvent*) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetStatistics(std::int32_t, ZqStatistic*) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetSupportedStatistics(std::int32_t&, ZqStatistic*) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetConstellationPoints(std::int32_t& count, ZqConstelPoint*)
{
    // Zeroed so that a caller who loops over count without testing the result visits no points.
    // GetStreamConstellationPoints does the same.
    count = 0;
    return NotSupported();
}
ZQAPI_RESULT InpChannel::SetErrorStatMode(std::int32_t, std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetT2PlpSelection(const ZqDvbT2PlpSel&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetC2PlpSelection(const ZqDvbC2PlpSel&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetIsiSelection(std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetStreamConstellationPoints(std::int32_t, std::int32_t& count, ZqConstelPoint*)
{
    count = 0;
    return NotSupported();
}
// This default never invokes the callback, so a caller must look at the result before waiting for
// one; SpectrumScan behaves alike.
ZQAPI_RESULT InpChannel::BlindScanAsync(InpBlindScanCallback, void*, const ZqDemodPars&, std::int64_t, std::int64_t,
                                        std::int64_t)
{
    return NotSupported();
}
ZQAPI_RESULT InpChannel::CancelBlindScan() { return NotSupported(); }
ZQAPI_RESULT InpChannel::SpectrumScan(InpSpectrumScanCallback, void*, std::int32_t, std::int64_t, std::int64_t,
                                      std::int64_t)
{
    return NotSupported();
}
ZQAPI_RESULT InpChannel::CancelSpectrumScan() { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetDemodValue(std::int32_t) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetPars(std::int32_t, ZqPar*) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetPars(std::int32_t, const ZqPar*) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetSupportedPars(std::int32_t&, ZqPar*) { return NotSupported(); }
ZQAPI_RESULT InpChannel::GetT2MiSelection(std::int32_t&, std::int32_t&) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetT2MiSelection(std::int32_t, std::int32_t) { return NotSupported(); }
// NotSupported() is called from a const method here, so it has to remain usable on const objects.
ZQAPI_RESULT InpChannel::CheckIsdbtMode() const { return NotSupported(); }
ZQAPI_RESULT InpChannel::CheckIsdbtMode2() const { return NotSupported(); }
ZQAPI_RESULT InpChannel::CheckStreamKind15() { return NotSupported(); }
ZQAPI_RESULT InpChannel::SelectStreamKind15() { return NotSupported(); }
ZQAPI_RESULT InpChannel::CheckStreamKind5() { return NotSupported(); }
ZQAPI_RESULT InpChannel::SelectStreamKind5() { return NotSupported(); }
// An array reference instead of a pointer fixes the length at three, so the compiler rejects an
// array of another size.
ZQAPI_RESULT InpChannel::GetStreamKind4Selection(std::int32_t (&)[3]) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SelectStreamKind4(const std::int32_t (&)[3]) { return NotSupported(); }
ZQAPI_RESULT InpChannel::SetIsiSelection(std::int32_t) { return NotSupported(); }

}  // namespace Zqapi
