#include "Zqapi/bb2/ZqBb2Dal.h"

#include "Zqapi/os/Xp.h"

#include "platform/devices/include/ZqBb2Guard.h"

#include <cstring>
#include <new>

namespace Zqapi {

namespace {

// ---- packing ----

void Bb2Put8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }

void Bb2Put16(std::vector<std::uint8_t>& out, std::int32_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

void Bb2Put32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void Bb2Put64(std::vector<std::uint8_t>& out, std::int64_t v)
{
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::vector<std::uint8_t> Bb2Request(std::uint8_t command)
{
    std::vector<std::uint8_t> r;
    r.reserve(64);
    r.push_back(command);
    return r;
}

// ---- unpacking at fixed offsets of a reply (the caller sized the reply) ----

std::int32_t Bb2Get16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

std::int32_t Bb2Get32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

std::int64_t Bb2Get64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// The characters from `offset` up to a zero byte, at most `max`, never past `size`.
std::string Bb2Text(const std::uint8_t* reply, std::size_t size, std::size_t offset, std::size_t max)
{
    std::string s;
    for (std::size_t i = offset; i < size && s.size() < max && reply[i] != 0; ++i)
        s.push_back(static_cast<char>(reply[i]));
    return s;
}

std::int32_t Bb2Code4(std::uint8_t b) { return b <= 3 ? b : -1; }

// Keywords travel as [length][bytes]; a keyword of more than 255 bytes cannot.
bool Bb2PutKeyword(std::vector<std::uint8_t>& out, const std::string& keyword)
{
    if (keyword.size() > 255) return false;
    out.push_back(static_cast<std::uint8_t>(keyword.size()));
    out.insert(out.end(), keyword.begin(), keyword.end());
    return true;
}

}  // namespace

// ---- the shared send ----

ZQAPI_RESULT ZqBb2DalPart::Send(std::uint32_t function, const std::vector<std::uint8_t>& request, void* reply,
                                std::uint32_t replyLength, std::uint32_t* returned)
{
    if (m_driver == nullptr) return ZQAPI_E_DEV_DRIVER;
    std::uint32_t length = reply != nullptr ? replyLength : 0;
    const ZQAPI_RESULT r = m_driver->IoCtl(Bb2Code(function), request.empty() ? nullptr : request.data(),
                                           static_cast<std::uint32_t>(request.size()), reply, &length, nullptr);
    if (returned != nullptr) *returned = ZqSuccess(r) ? length : 0;
    return r;
}

// ---- register and bus batches ----

ZQAPI_RESULT ZqBb2Dal_Brp::Init(std::int32_t maxReplyBytes, std::int32_t maxRequestBytes)
{
    m_maxReplyBytes = maxReplyBytes;
    m_maxRequestBytes = maxRequestBytes;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Brp::SerializeOp(const Bb2BrpOp& op, std::vector<std::uint8_t>& out, std::int32_t& requestCost,
                                       std::int32_t& replyBytes)
{
    out.clear();
    switch (op.kind) {
    case 1: {
        std::uint8_t mode = 0;
        switch (op.transfer) {
        case 1: mode = 0; replyBytes = op.readLength + 1; break;
        case 2:
        case 3:
            if (op.readLength > 0) return ZQAPI_E_INVALID;
            mode = 1;
            replyBytes = op.transfer == 2 ? 1 : 0;
            break;
        case 4: mode = 2; replyBytes = op.readLength + 1; break;
        default: return ZQAPI_E_INVALID;
        }
        if (op.readLength < 0 && (op.transfer == 1 || op.transfer == 4)) return ZQAPI_E_INVALID;
        if (op.writeData.size() > 0x0FFFFFFF) return ZQAPI_E_INVALID;
        const auto dataLength = static_cast<std::int32_t>(op.writeData.size());
        Bb2Put8(out, 0);
        Bb2Put32(out, op.busAddress);
        Bb2Put32(out, replyBytes * 8);
        Bb2Put8(out, mode);
        Bb2Put32(out, dataLength * 8);
        out.insert(out.end(), op.writeData.begin(), op.writeData.end());
        requestCost = dataLength + 8;
        return ZQAPI_OK;
    }
    case 2:
        Bb2Put8(out, 1);
        Bb2Put32(out, static_cast<std::int32_t>(op.address64 & 0xFFFFFFFF));
        Bb2Put32(out, static_cast<std::int32_t>(op.address64 >> 32));
        Bb2Put8(out, op.readFlag ? 1 : 0);
        requestCost = 5;
        replyBytes = 4;
        return ZQAPI_OK;
    case 3:
        Bb2Put8(out, 2);
        Bb2Put32(out, op.address32);
        requestCost = 5;
        replyBytes = 4;
        return ZQAPI_OK;
    case 4:
        Bb2Put8(out, 3);
        Bb2Put32(out, op.write64.addressLow);
        Bb2Put32(out, op.write64.addressHigh);
        Bb2Put32(out, op.write64.value);
        Bb2Put8(out, op.write64.flag ? 1 : 0);
        requestCost = 13;
        replyBytes = 0;
        return ZQAPI_OK;
    case 5:
        Bb2Put8(out, 4);
        Bb2Put32(out, op.write32.address);
        Bb2Put32(out, op.write32.value);
        requestCost = 13;
        replyBytes = 0;
        return ZQAPI_OK;
    default: return ZQAPI_E_NOT_IMPLEMENTED;
    }
}

ZQAPI_RESULT ZqBb2Dal_Brp::ParseResults(const std::vector<Bb2BrpOp>& ops, const std::vector<std::uint8_t>& reply,
                                        std::vector<Bb2BrpResult>& results)
{
    std::vector<Bb2BrpResult> parsed;
    parsed.reserve(ops.size());
    std::size_t cursor = 0;
    auto status = [](std::uint8_t b) { return b <= 4 ? b + 1 : 0; };
    for (const auto& op : ops) {
        Bb2BrpResult res;
        res.kind = op.kind;
        if (op.kind == 1) {
            if (op.transfer == 1 || op.transfer == 4) {
                const auto n = static_cast<std::size_t>(op.readLength);
                if (cursor + n + 1 > reply.size()) return ZQAPI_E_DEV_DRIVER;
                res.status = status(reply[cursor]);
                res.data.assign(reply.begin() + static_cast<std::ptrdiff_t>(cursor + 1),
                                reply.begin() + static_cast<std::ptrdiff_t>(cursor + 1 + n));
                cursor += n + 1;
            } else if (op.transfer == 2) {
                if (cursor + 1 > reply.size()) return ZQAPI_E_DEV_DRIVER;
                res.status = status(reply[cursor]);
                cursor += 1;
            } else if (op.transfer == 3) {
                res.status = 0;
            } else {
                return ZQAPI_E_INVALID;
            }
        } else if (op.kind == 2 || op.kind == 3) {
            if (cursor + 4 > reply.size()) return ZQAPI_E_DEV_DRIVER;
            (op.kind == 2 ? res.wideReadValue : res.readValue) = Bb2Get32(reply.data() + cursor);
            cursor += 4;
        }
        parsed.push_back(std::move(res));
    }
    results = std::move(parsed);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Brp::Execute(const std::vector<Bb2BrpOp>& ops, std::vector<Bb2BrpResult>& results)
{
    if (m_maxReplyBytes <= 0 || m_maxRequestBytes <= 0) return ZQAPI_E_NOT_INITIALIZED;
    results.clear();
    if (ops.empty()) return ZQAPI_OK;
    std::vector<std::uint8_t> batch;
    Bb2Put32(batch, static_cast<std::int32_t>(ops.size()));
    std::int64_t replyTotal = 0;
    std::vector<std::uint8_t> bytes;
    for (const auto& op : ops) {
        std::int32_t cost = 0;
        std::int32_t replyBytes = 0;
        const ZQAPI_RESULT r = SerializeOp(op, bytes, cost, replyBytes);
        if (ZqFailed(r)) return r;
        if (cost > m_maxRequestBytes || replyBytes > m_maxReplyBytes) return ZQAPI_E_BUF_TOO_SMALL;
        batch.insert(batch.end(), bytes.begin(), bytes.end());
        replyTotal += replyBytes;
    }
    if (replyTotal > 0x7FFFFFFF) return ZQAPI_E_BUF_TOO_SMALL;
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(replyTotal), 0);
    const ZQAPI_RESULT r =
        Send(BB2_FN_BRP, batch, reply.empty() ? nullptr : reply.data(), static_cast<std::uint32_t>(reply.size()));
    if (ZqFailed(r)) return r;
    return ParseResults(ops, reply, results);
}

ZQAPI_RESULT ZqBb2Dal_Brp::Execute(const std::vector<Bb2BrpOp>& ops)
{
    std::vector<Bb2BrpResult> scratch;
    return Execute(ops, scratch);
}

// ---- the device ----

ZQAPI_RESULT ZqBb2Dal_Device::GetDeviceList(std::vector<Bb2DeviceListEntry>& list)
{
    std::uint8_t sizeReply[4] = {};
    ZQAPI_RESULT r = Send(BB2_FN_DRIVER, Bb2Request(1), sizeReply, sizeof sizeReply);
    if (ZqFailed(r)) return r;
    const std::int32_t announced = Bb2Get32(sizeReply);
    // No list, or one too short for its count: nothing to add.
    if (announced < 2) return ZQAPI_OK;
    constexpr std::int32_t kEntry = 18;
    constexpr std::int32_t kLargest = 2 + 32767 * kEntry;
    if (announced > kLargest) return ZQAPI_E_DEV_DRIVER;
    auto request = Bb2Request(2);
    Bb2Put32(request, announced);
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(announced), 0);
    std::uint32_t returned = 0;
    r = Send(BB2_FN_DRIVER, request, reply.data(), static_cast<std::uint32_t>(reply.size()), &returned);
    if (ZqFailed(r)) return r;
    // The count is trusted only as far as the announced size and the bytes returned carry it.
    const std::int32_t count = Bb2Get16(reply.data());
    const std::int32_t fits = (static_cast<std::int32_t>(std::min<std::uint32_t>(returned, reply.size())) - 2) / kEntry;
    const std::int32_t n = std::max(0, std::min(count, fits));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = reply.data() + 2 + i * kEntry;
        Bb2DeviceListEntry e;
        e.location1 = Bb2Get16(p);
        e.location2 = p[2];
        e.index = Bb2Get16(p + 3);
        e.extra1 = Bb2Get16(p + 5);
        e.extra2 = p[7];
        e.extra3 = Bb2Get16(p + 8);
        e.size = Bb2Get64(p + 10);
        list.push_back(e);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Device::GetDeviceInfo(Bb2DalDeviceInfo& info)
{
    std::uint8_t reply[57] = {};
    const ZQAPI_RESULT r = Send(BB2_FN_DEVICE, Bb2Request(2), reply, sizeof reply);
    if (ZqFailed(r)) return r;
    if (reply[0] == 1) info.valid = 1;
    info.word19 = Bb2Get16(reply + 19);
    if (reply[14] == 1) info.name = Bb2Text(reply, sizeof reply, 15, 256);
    info.word15 = Bb2Get16(reply + 15);
    info.word17 = Bb2Get16(reply + 17);
    info.word12 = Bb2Get16(reply + 12);
    info.serial = Bb2Get64(reply + 1);
    info.byte11 = reply[11];
    info.typeNumber = Bb2Get16(reply + 9);
    info.word21 = Bb2Get16(reply + 21);
    info.byte23 = reply[23];
    info.code24 = Bb2Code4(reply[24]);
    return reply[0] == 1 ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqBb2Dal_Device::GetDeviceStatus(Bb2DalDeviceStatus& status)
{
    std::uint8_t reply[86] = {};
    const ZQAPI_RESULT r = Send(BB2_FN_DEVICE, Bb2Request(5), reply, sizeof reply);
    if (ZqFailed(r)) return r;
    status.dword0 = Bb2Get32(reply);
    status.dword4 = Bb2Get32(reply + 4);
    status.dword8 = Bb2Get32(reply + 8);
    status.flag12 = reply[12] != 0;
    status.dword13 = Bb2Get32(reply + 13);
    status.code17 = Bb2Code4(reply[17]);
    status.text18 = Bb2Text(reply, sizeof reply, 18, 64);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Device::ReleaseExclusiveAccess(std::int32_t index)
{
    auto request = Bb2Request(0);
    Bb2Put32(request, index);
    return Send(BB2_FN_DEVICE, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Device::ExclusiveAccess(std::uint8_t command, std::int32_t index)
{
    auto request = Bb2Request(6);
    Bb2Put8(request, command);
    Bb2Put32(request, index);
    Bb2Put64(request, static_cast<std::int64_t>(Platform::Devices::kBb2ExclusiveGuard));
    return Send(BB2_FN_DEVICE, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Device::GetDescriptorSize(std::int32_t id, std::int32_t& size)
{
    size = -1;
    auto request = Bb2Request(4);
    Bb2Put32(request, id);
    std::uint8_t reply[4] = {};
    const ZQAPI_RESULT r = Send(BB2_FN_DEVICE, request, reply, sizeof reply);
    if (ZqSuccess(r)) size = Bb2Get32(reply);
    return r;
}

ZQAPI_RESULT ZqBb2Dal_Device::GetDescriptor(std::int32_t id, std::vector<std::uint8_t>& out)
{
    std::int32_t size = -1;
    ZQAPI_RESULT r = GetDescriptorSize(id, size);
    if (ZqFailed(r)) return r;
    if (size < 0 || size > BB2_MAX_DESCRIPTOR_BYTES) return ZQAPI_E_DEV_DRIVER;
    auto request = Bb2Request(3);
    Bb2Put32(request, id);
    Bb2Put32(request, size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    std::uint32_t returned = 0;
    r = Send(BB2_FN_DEVICE, request, bytes.empty() ? nullptr : bytes.data(), static_cast<std::uint32_t>(size),
             &returned);
    if (ZqFailed(r)) return r;
    if (returned < bytes.size()) bytes.resize(returned);
    out = std::move(bytes);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Device::GetDeviceBlob(const Bb2DeviceListEntry& entry, std::vector<std::uint8_t>& out)
{
    const auto size = static_cast<std::uint32_t>(entry.size & 0xFFFFFFFF);
    if (size > BB2_MAX_BLOB_BYTES) return ZQAPI_E_DEV_DRIVER;
    auto request = Bb2Request(3);
    Bb2Put16(request, entry.location1);
    Bb2Put8(request, static_cast<std::uint8_t>(entry.location2));
    Bb2Put8(request, static_cast<std::uint8_t>(entry.index));
    Bb2Put16(request, entry.extra1);
    Bb2Put64(request, entry.size);
    out.assign(size, 0);
    std::uint32_t returned = 0;
    const ZQAPI_RESULT r = Send(BB2_FN_DRIVER, request, out.empty() ? nullptr : out.data(), size, &returned);
    if (ZqSuccess(r) && returned < out.size()) out.resize(returned);
    return r;
}

ZQAPI_RESULT ZqBb2Dal_Device::LedControl(const std::vector<Bb2LedEntry>& entries)
{
    if (entries.size() > 16) return ZQAPI_E_INVALID_ARG;
    auto request = Bb2Request(8);
    Bb2Put8(request, 0);
    Bb2Put8(request, static_cast<std::uint8_t>(entries.size()));
    for (const auto& e : entries)
        for (std::uint8_t level : {e.level1, e.level2, e.level3, e.level4, e.level5}) Bb2Put8(request, level);
    return Send(BB2_FN_DEVICE, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Device::Restart(std::int32_t value)
{
    auto request = Bb2Request(11);
    Bb2Put32(request, value);
    return Send(BB2_FN_DEVICE, request, nullptr, 0);
}

// ---- events ----

ZQAPI_RESULT ZqBb2Dal_Event::DecodeEvent(IXpAsyncIoCtl* done, std::int32_t& type, std::int32_t& value1,
                                         std::int32_t& value2)
{
    type = value1 = value2 = 0;
    std::uint32_t length = 0;
    const std::uint8_t* reply = done != nullptr ? done->GetOutBuffer(length) : nullptr;
    if (reply == nullptr || length < 5 || reply[0] != 0) return ZQAPI_E_DEV_DRIVER;
    type = 4;
    const std::int32_t code = Bb2Get32(reply + 1);
    if (code != 1 && code != 2) return ZQAPI_E_DEV_DRIVER;
    value1 = code;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Event::PrepareEventRequest(IXpAsyncIoCtl* request)
{
    request->m_IoCtlCode = Bb2Code(BB2_FN_DEVICE);
    request->SetInBufferSize(3);
    std::uint32_t n = 0;
    std::uint8_t* in = request->GetInBuffer(n);
    in[0] = 9;
    in[1] = 2;
    in[2] = 0;
    request->SetOutBufferSize(0);
    request->SetOutBufferSize(9);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Event::EnableEvents() { return Send(BB2_FN_DEVICE, {9, 0, 0}, nullptr, 0); }

ZQAPI_RESULT ZqBb2Dal_Event::DisableEvents() { return Send(BB2_FN_DEVICE, {9, 1, 0}, nullptr, 0); }

// ---- DMA streams ----

ZQAPI_RESULT ZqBb2Dal_Stream::SetBuffer(std::int32_t stream, void* buffer, std::int32_t size)
{
    if (buffer == nullptr || size <= 0) return ZQAPI_E_INVALID_BUF;
    auto request = Bb2Request(7);
    Bb2Put32(request, stream);
    Bb2Put32(request, -1);
    Bb2Put64(request, 0);
    return Send(BB2_FN_DEVICE, request, buffer, static_cast<std::uint32_t>(size));
}

ZQAPI_RESULT ZqBb2Dal_Stream::ReleaseBuffer(std::int32_t stream)
{
    auto request = Bb2Request(1);
    Bb2Put32(request, stream);
    return Send(BB2_FN_STREAM, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Stream::GetStatus(std::int32_t stream, std::int32_t& writeOffset, std::int32_t& status)
{
    auto request = Bb2Request(0);
    Bb2Put32(request, stream);
    std::uint8_t reply[12] = {};
    const ZQAPI_RESULT r = Send(BB2_FN_STREAM, request, reply, sizeof reply);
    if (ZqFailed(r)) return r;
    status = Bb2Get32(reply + 4);
    writeOffset = Bb2Get32(reply + 8);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Stream::SetReadOffset(std::int32_t stream, std::int32_t offset)
{
    auto request = Bb2Request(1);
    Bb2Put32(request, stream);
    Bb2Put32(request, offset);
    return Send(BB2_FN_STREAM, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Stream::Start(std::int32_t stream, std::int64_t rate)
{
    auto request = Bb2Request(2);
    Bb2Put32(request, stream);
    Bb2Put64(request, rate);
    return Send(BB2_FN_STREAM, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Stream::Stop(std::int32_t stream)
{
    auto request = Bb2Request(3);
    Bb2Put32(request, stream);
    return Send(BB2_FN_STREAM, request, nullptr, 0);
}

// ---- vital product data ----

std::uint8_t ZqBb2Dal_Vpd::SectionOf(std::int32_t flags)
{
    return static_cast<std::uint8_t>(((flags & 3) != 0 ? 2 : 0) | ((flags & 4) != 0 ? 4 : 0));
}

ZQAPI_RESULT ZqBb2Dal_Vpd::DeleteItem(std::int32_t flags, const std::string& keyword, std::int32_t)
{
    auto request = Bb2Request(0);
    Bb2Put8(request, SectionOf(flags));
    if (!Bb2PutKeyword(request, keyword)) return ZQAPI_E_INVALID_ARG;
    return Send(BB2_FN_VPD, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Vpd::ReadItem(std::int32_t flags, const std::string& keyword, std::vector<std::uint8_t>& out,
                                    std::int32_t maxLength)
{
    if (maxLength < -1) return ZQAPI_E_INVALID_ARG;
    auto request = Bb2Request(1);
    Bb2Put8(request, SectionOf(flags));
    if (!Bb2PutKeyword(request, keyword)) return ZQAPI_E_INVALID_ARG;
    Bb2Put8(request, static_cast<std::uint8_t>(maxLength & 0xFF));
    if (maxLength == -1) {
        // No reply buffer: the item's bytes cannot come back.
        const ZQAPI_RESULT r = Send(BB2_FN_VPD, request, nullptr, 0);
        if (ZqSuccess(r)) out.clear();
        return r;
    }
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(maxLength) + 1, 0);
    std::uint32_t returned = 0;
    const ZQAPI_RESULT r = Send(BB2_FN_VPD, request, reply.data(), static_cast<std::uint32_t>(reply.size()), &returned);
    if (ZqFailed(r)) return r;
    // At most maxLength bytes, and never more than came back.
    std::size_t n = std::min<std::size_t>(reply[0], static_cast<std::size_t>(maxLength));
    n = std::min<std::size_t>(n, returned > 0 ? returned - 1 : 0);
    out.assign(reply.begin() + 1, reply.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Vpd::WriteItem(std::int32_t flags, const std::string& keyword,
                                     const std::vector<std::uint8_t>& data, std::int32_t)
{
    if (data.size() > 255) return ZQAPI_E_INVALID_ARG;
    auto request = Bb2Request(3);
    Bb2Put8(request, SectionOf(flags));
    if (!Bb2PutKeyword(request, keyword)) return ZQAPI_E_INVALID_ARG;
    Bb2Put8(request, static_cast<std::uint8_t>(data.size()));
    request.insert(request.end(), data.begin(), data.end());
    return Send(BB2_FN_VPD, request, nullptr, 0);
}

ZQAPI_RESULT ZqBb2Dal_Vpd::ReadRaw(std::vector<std::uint8_t>& out, std::int32_t start, std::int32_t length)
{
    if (length < 0 || length > 65536) return ZQAPI_E_INVALID_ARG;
    auto request = Bb2Request(2);
    Bb2Put32(request, start);
    Bb2Put32(request, length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
    std::uint32_t returned = 0;
    const ZQAPI_RESULT r =
        Send(BB2_FN_VPD, request, bytes.empty() ? nullptr : bytes.data(), static_cast<std::uint32_t>(length), &returned);
    if (ZqFailed(r)) return r;
    bytes.resize(std::min<std::size_t>(bytes.size(), returned));
    out = std::move(bytes);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal_Vpd::WriteRaw(const std::vector<std::uint8_t>& data, std::int32_t start)
{
    if (data.size() > 65536) return ZQAPI_E_INVALID_ARG;
    auto request = Bb2Request(4);
    Bb2Put32(request, start);
    Bb2Put32(request, static_cast<std::int32_t>(data.size()));
    request.insert(request.end(), data.begin(), data.end());
    return Send(BB2_FN_VPD, request, nullptr, 0);
}

// ---- the DAL ----

ZqBb2Dal::~ZqBb2Dal() { Close(); }

void ZqBb2Dal::Adopt(IXpDriver* driver)
{
    m_driver = driver;
    m_brp = new ZqBb2Dal_Brp(driver);
    m_device = new ZqBb2Dal_Device(driver);
    m_event = new ZqBb2Dal_Event(driver);
    m_ioConfig = new ZqBb2Dal_IoConfig(driver);
    m_stream = new ZqBb2Dal_Stream(driver);
    m_vpd = new ZqBb2Dal_Vpd(driver);
}

void ZqBb2Dal::Close()
{
    if (m_driver != nullptr) m_driver->Close();
    delete m_vpd;
    delete m_ioConfig;
    delete m_event;
    delete m_device;
    delete m_stream;
    delete m_brp;
    delete m_driver;
    m_vpd = nullptr;
    m_ioConfig = nullptr;
    m_event = nullptr;
    m_device = nullptr;
    m_stream = nullptr;
    m_brp = nullptr;
    m_driver = nullptr;
}

ZQAPI_RESULT ZqBb2Dal::Clone(ZqBb2Dal*& out, bool overlapped)
{
    if (m_driver == nullptr) return ZQAPI_E_DEV_DRIVER;
    IXpDriver* second = m_driver->Duplicate(overlapped);
    if (second == nullptr) return ZQAPI_E_OUT_OF_MEM;
    // A second handle that did not open is no DAL at all: a handle that is not open answers a
    // request with ZQAPI_E_COMMUNICATION, whatever the driver would have said.
    std::uint8_t version[16] = {};
    std::uint32_t length = sizeof version;
    const std::uint8_t probe[1] = {0};
    if (second->IoCtl(Bb2Code(BB2_FN_DRIVER), probe, 1, version, &length, nullptr) == ZQAPI_E_COMMUNICATION) {
        delete second;
        return ZQAPI_E_DEV_DRIVER;
    }
    auto* copy = new (std::nothrow) ZqBb2Dal;
    if (copy == nullptr) {
        delete second;
        return ZQAPI_E_OUT_OF_MEM;
    }
    copy->Adopt(second);
    delete out;
    out = copy;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal::Open(const std::string& devicePath, bool overlapped)
{
    Close();
    IXpDriver* driver = Xp::Instance().CreateDriver(&XP_DRIVER_CLASS_BB2);
    if (driver == nullptr) return ZQAPI_E_OUT_OF_MEM;
    Adopt(driver);
    const ZQAPI_RESULT r = driver->Open(devicePath.c_str(), overlapped);
    if (ZqFailed(r)) Close();
    return r;
}

ZQAPI_RESULT ZqBb2Dal::OpenByIndex(int index, bool overlapped)
{
    Close();
    IXpDriver* driver = Xp::Instance().CreateDriver(&XP_DRIVER_CLASS_BB2);
    if (driver == nullptr) return ZQAPI_E_OUT_OF_MEM;
    Adopt(driver);
    const ZQAPI_RESULT r = driver->OpenByIndex(index, overlapped, true, nullptr, nullptr);
    if (ZqFailed(r)) Close();
    return r;
}

ZQAPI_RESULT ZqBb2Dal::GetDriverVersion(Bb2DalDriverVersion& version)
{
    std::uint8_t reply[16] = {};
    ZQAPI_RESULT r = ZQAPI_E_DEV_DRIVER;
    if (m_driver != nullptr) {
        std::uint32_t length = sizeof reply;
        const std::uint8_t request[1] = {0};
        r = m_driver->IoCtl(Bb2Code(BB2_FN_DRIVER), request, 1, reply, &length, nullptr);
    }
    if (ZqFailed(r)) {
        version = {-1, -1, -1, -1};
        return r;
    }
    version = {Bb2Get32(reply), Bb2Get32(reply + 4), Bb2Get32(reply + 8), Bb2Get32(reply + 12)};
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Dal::AbortAsyncIoCtl(IXpAsyncIoCtl* request)
{
    return m_driver != nullptr ? m_driver->IoCtlAbort(request) : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqBb2Dal::StartAsyncIoCtl(IXpAsyncIoCtl* request)
{
    return m_driver != nullptr ? m_driver->IoCtlStart(request) : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqBb2Dal::WaitAsyncIoCtls(const std::vector<IXpAsyncIoCtl*>& requests, int& index)
{
    if (m_driver == nullptr) return ZQAPI_E_DEV_DRIVER;
    return m_driver->IoCtlWaitAny(requests.data(), static_cast<int>(requests.size()), &index);
}

ZQAPI_RESULT ZqBb2Dal::WaitAsyncIoCtl(IXpAsyncIoCtl* request)
{
    return m_driver != nullptr ? m_driver->IoCtlWait(request) : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqBb2Dal::GetDevicePath(std::string& path)
{
    if (m_driver == nullptr) return ZQAPI_E_DEV_DRIVER;
    return m_driver->GetDevicePath(path);
}

ZQAPI_RESULT ZqBb2Dal::GetDriverVersionOf(int index, Bb2DalDriverVersion& version)
{
    ZqBb2Dal dal;
    const ZQAPI_RESULT r = dal.OpenByIndex(index, true);
    if (ZqFailed(r)) return r;
    return dal.GetDriverVersion(version);
}

}  // namespace Zqapi
