#include "Zqapi/os/services/PipeMessenger.h"

#include "Zqapi/os/Xp.h"

#include <cstring>

namespace Zqapi {

namespace {
// A message's body has this long to arrive once its header has.
constexpr XpTimeoutMs kSvcBodyTimeoutMs = 500;
}  // namespace

void SvcPut32(SvcBytes& b, std::size_t at, std::int32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

void SvcPut64(SvcBytes& b, std::size_t at, std::int64_t v)
{
    if (b.size() < at + 8) b.resize(at + 8, 0);
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t SvcGet32(const SvcBytes& b, std::size_t at)
{
    if (b.size() < at + 4) return 0;
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | b[at + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(u);
}

std::int64_t SvcGet64(const SvcBytes& b, std::size_t at)
{
    if (b.size() < at + 8) return 0;
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[at + static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(u);
}

SvcBytes SvcTextRequest(std::int32_t code, const std::u16string& text)
{
    SvcBytes b(4 + 2 * (text.size() + 1), 0);
    SvcPut32(b, 0, code);
    for (std::size_t i = 0; i < text.size(); ++i) {
        b[4 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        b[5 + 2 * i] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return b;
}

bool SvcReplyText(const SvcBytes& reply, std::u16string& text)
{
    text.clear();
    if (reply.size() < 10) return false;
    const std::size_t count = (reply.size() - 8) / 2;
    const std::size_t last = 8 + 2 * (count - 1);
    if (reply[last] != 0 || reply[last + 1] != 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t c = static_cast<char16_t>(reply[8 + 2 * i] | (reply[9 + 2 * i] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return true;
}

void SvcPutWideName(SvcBytes& b, std::size_t at, const std::string& name, std::size_t count)
{
    if (b.size() < at + 2 * count) b.resize(at + 2 * count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
        b[at + 2 * i] = c;
        b[at + 2 * i + 1] = 0;
    }
}

PipeMessenger::PipeMessenger() : m_connection(Xp::Instance().CreatePipeConnection()) {}

PipeMessenger::~PipeMessenger() = default;

ZQAPI_RESULT PipeMessenger::Purge() { return m_connection ? m_connection->Purge() : ZQAPI_E_OUT_OF_MEM; }

bool PipeMessenger::Connect(const char* pipeName)
{
    return m_connection && m_connection->Connect(pipeName) == ZQAPI_OK;
}

void PipeMessenger::ClosePipe()
{
    if (m_connection) m_connection->Close();
}

bool PipeMessenger::Init() { return m_connection && m_connection->Init() == ZQAPI_OK; }

void PipeMessenger::Cancel()
{
    if (m_connection) m_connection->Cancel();
}

bool PipeMessenger::WriteMessage(const std::uint8_t* data, std::size_t length)
{
    if (!m_connection || length > SVC_MAX_MESSAGE) return false;
    // Header and body go as one message, so that a reader never sees a header alone.
    SvcBytes framed;
    framed.reserve(length + 8);
    if (length < 0xFFFF) {
        framed = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    } else {
        framed = {0xFF, 0xFF, 0, 0};
        const auto n = static_cast<std::uint32_t>(length);
        for (int i = 0; i < 4; ++i) framed.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    framed.insert(framed.end(), data, data + length);
    return m_connection->Write(framed.data(), static_cast<std::uint32_t>(framed.size()), kSvcBodyTimeoutMs) == ZQAPI_OK;
}

ZQAPI_RESULT PipeMessenger::ReadMessage(SvcBytes& message, XpTimeoutMs headerTimeoutMs)
{
    message.clear();
    if (!m_connection) return ZQAPI_E_INTERNAL;
    std::uint8_t head[6];
    ZQAPI_RESULT r = m_connection->Read(head, 2, headerTimeoutMs);
    if (r != ZQAPI_OK) return r == ZQAPI_E_TIMEOUT || r == ZQAPI_E_CANCELLED ? r : ZQAPI_E_INTERNAL;
    std::uint32_t length = static_cast<std::uint32_t>(head[0] | (head[1] << 8));
    if (length == 0xFFFF) {
        r = m_connection->Read(head, 6, kSvcBodyTimeoutMs);
        if (r != ZQAPI_OK) return ZQAPI_E_INTERNAL;
        length = static_cast<std::uint32_t>(head[2]) | (static_cast<std::uint32_t>(head[3]) << 8) |
                 (static_cast<std::uint32_t>(head[4]) << 16) | (static_cast<std::uint32_t>(head[5]) << 24);
    }
    if (length > SVC_MAX_MESSAGE) {
        // Not allocated: the rest of the frame is dropped.
        m_connection->Purge();
        return ZQAPI_E_INTERNAL;
    }
    message.resize(length);
    if (length > 0 && m_connection->Read(message.data(), length, kSvcBodyTimeoutMs) != ZQAPI_OK) {
        message.clear();
        return ZQAPI_E_INTERNAL;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT PipeMessenger::CheckVersion(std::int32_t major, std::int32_t minor, std::int32_t third, std::int32_t)
{
    if (major > SVC_MIN_MAJOR) return ZQAPI_OK;
    if (major == SVC_MIN_MAJOR && minor > SVC_MIN_MINOR) return ZQAPI_OK;
    if (major == SVC_MIN_MAJOR && minor == SVC_MIN_MINOR && third >= 0) return ZQAPI_OK;
    return ZQAPI_E_SERVICE_INCOMP;
}

ZQAPI_RESULT PipeMessenger::Transact(const SvcBytes& request, SvcBytes& reply)
{
    reply.clear();
    if (m_connectMutex) m_connectMutex->Lock();
    Purge();
    ZQAPI_RESULT r = WriteMessage(request.data(), request.size()) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
    if (r == ZQAPI_OK) r = ReadMessage(reply, m_replyTimeoutMs);
    if (r != ZQAPI_OK) {
        // The next request runs on a fresh connection.
        ClosePipe();
        Connect(m_pipeName.c_str());
        OnReconnected();
        if (r != ZQAPI_E_TIMEOUT) r = ZQAPI_E_INTERNAL;
        reply.clear();
    }
    if (m_connectMutex) m_connectMutex->Unlock();
    return r;
}

ZQAPI_RESULT PipeMessenger::TransactSized(const SvcBytes& request, SvcBytes& reply, std::size_t size)
{
    const ZQAPI_RESULT r = Transact(request, reply);
    if (r != ZQAPI_OK) return r;
    if (reply.size() != size) return ZQAPI_E_INTERNAL;
    return static_cast<ZQAPI_RESULT>(SvcGet32(reply, 4));
}

bool PipeMessenger::CreateConnectMutex(ZQAPI_RESULT& failure)
{
    if (m_connectMutex) return true;
    m_connectMutex.reset(Xp::Instance().CreateMutex());
    if (!m_connectMutex) {
        failure = ZQAPI_E_OUT_OF_MEM;
        return false;
    }
    failure = m_connectMutex->Create();
    if (failure != ZQAPI_OK) {
        m_connectMutex.reset();
        return false;
    }
    return true;
}

ZQAPI_RESULT PipeMessenger::RequestVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* third,
                                           std::int32_t* fourth)
{
    if (!m_connectMutex) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes request(4, 0), reply;
    SvcPut32(request, 0, 0);
    const ZQAPI_RESULT r = TransactSized(request, reply, 24);
    if (reply.size() == 24) {
        if (major) *major = SvcGet32(reply, 8);
        if (minor) *minor = SvcGet32(reply, 12);
        if (third) *third = SvcGet32(reply, 16);
        if (fourth) *fourth = SvcGet32(reply, 20);
    }
    return r;
}

ZQAPI_RESULT PipeMessenger::OpenSession()
{
    if (m_open) return ZQAPI_OK;
    if (!Init()) return ZQAPI_E_CONNECT_TO_SERVICE;
    ZQAPI_RESULT failure = ZQAPI_OK;
    if (!CreateConnectMutex(failure)) return failure;
    m_connectMutex->Lock();
    const bool connected = Connect(m_pipeName.c_str());
    m_connectMutex->Unlock();
    if (!connected) return ZQAPI_E_CONNECT_TO_SERVICE;
    std::int32_t v[4] = {};
    const ZQAPI_RESULT r = RequestVersion(&v[0], &v[1], &v[2], &v[3]);
    if (r != ZQAPI_OK) return r;
    const ZQAPI_RESULT check = CheckVersion(v[0], v[1], v[2], v[3]);
    m_open = check == ZQAPI_OK;
    return check;
}

void PipeMessenger::CloseSession()
{
    if (m_connectMutex) m_connectMutex->Lock();
    SvcBytes goodbye(4, 0);
    SvcPut32(goodbye, 0, -1);
    WriteMessage(goodbye.data(), goodbye.size());
    ClosePipe();
    if (m_connectMutex) {
        m_connectMutex->Unlock();
        m_connectMutex->Close();
        m_connectMutex.reset();
    }
    m_open = false;
}

}  // namespace Zqapi
