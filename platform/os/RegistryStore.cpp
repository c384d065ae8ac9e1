#include "platform/os/RegistryStore.h"

#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Platform {

// ---------------------------------------------------------------------------------------------
// The tree

// Not in an anonymous namespace: RegistryStore::Node, which has linkage, holds these.
namespace RegistryDetail {

char16_t FoldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const
    {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t x = FoldAscii(a[i]);
            const char16_t y = FoldAscii(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

struct Value {
    RegistryValueType type = RegistryValueType::String;
    std::u16string text;
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::u16string_view> SplitPath(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(u'\\', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace RegistryDetail

using RegistryDetail::CaseInsensitiveLess;
using RegistryDetail::SplitPath;
using RegistryDetail::Value;

struct RegistryStore::Node {
    std::map<std::u16string, std::unique_ptr<Node>, CaseInsensitiveLess> subkeys;
    std::map<std::u16string, Value, CaseInsensitiveLess> values;

    const Node* Find(std::u16string_view path) const
    {
        const Node* node = this;
        for (std::u16string_view part : SplitPath(path)) {
            const auto it = node->subkeys.find(part);
            if (it == node->subkeys.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }

    Node* Find(std::u16string_view path)
    {
        return const_cast<Node*>(static_cast<const Node*>(this)->Find(path));
    }

    Node& Create(std::u16string_view path)
    {
        Node* node = this;
        for (std::u16string_view part : SplitPath(path)) {
            auto it = node->subkeys.find(part);
            if (it == node->subkeys.end())
                it = node->subkeys.emplace(std::u16string(part), std::make_unique<Node>()).first;
            node = it->second.get();
        }
        return *node;
    }
};

// ---------------------------------------------------------------------------------------------
// The file format
//
//   QuillonviewRegistry 1
//   K <key path>
//   S <name> <text>
//   D <name> <decimal>
//   B <name> <hex bytes>
//   M <name> <hex bytes>
//
// Every key has a K line (its path from the program's key, components joined by '\'); its values
// follow on S, D, B and M lines. Fields are separated by single blanks; inside a field, UTF-8 text
// stands for itself except that control characters, blank, '%', '\' and DEL are written %XX and
// an unpaired surrogate %uXXXX, so any name or value survives and each record stays one line.

namespace {

constexpr std::string_view kHeader = "QuillonviewRegistry 1";

const char kHex[] = "0123456789abcdef";

void AppendEscaped(std::u16string_view text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            if (u > 0x20 && u < 0x7F && u != u'%' && u != u'\\') {
                out.push_back(static_cast<char>(u));
            } else {
                out.push_back('%');
                out.push_back(kHex[u >> 4]);
                out.push_back(kHex[u & 0xF]);
            }
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf16ToUtf8(text.substr(i, 2), out);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += "%u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kHex[(u >> shift) & 0xF]);
        } else {
            AppendUtf16ToUtf8(text.substr(i, 1), out);
        }
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view field, std::u16string& out)
{
    out.clear();
    std::string pending;  // UTF-8 bytes not yet decoded
    for (std::size_t i = 0; i < field.size();) {
        if (field[i] != '%') {
            pending.push_back(field[i++]);
            continue;
        }
        if (i + 1 < field.size() && field[i + 1] == 'u') {
            if (i + 6 > field.size()) return false;
            unsigned unit = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int d = HexDigit(field[k]);
                if (d < 0) return false;
                unit = unit << 4 | static_cast<unsigned>(d);
            }
            AppendUtf8ToUtf16(pending, out);
            pending.clear();
            out.push_back(static_cast<char16_t>(unit));
            i += 6;
            continue;
        }
        if (i + 3 > field.size()) return false;
        const int hi = HexDigit(field[i + 1]);
        const int lo = HexDigit(field[i + 2]);
        if (hi < 0 || lo < 0 || hi > 7) return false;  // only ASCII is escaped this way
        pending.push_back(static_cast<char>(hi << 4 | lo));
        i += 3;
    }
    AppendUtf8ToUtf16(pending, out);
    return true;
}

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

void WriteNode(const RegistryStore::Node& node, const std::string& path, std::string& out)
{
    out += "K ";
    out += path;
    out += '\n';
    for (const auto& [name, value] : node.values) {
        switch (value.type) {
            case RegistryValueType::String:
                out += "S ";
                AppendEscaped(name, out);
                out += ' ';
                AppendEscaped(value.text, out);
                break;
            case RegistryValueType::Dword:
                out += "D ";
                AppendEscaped(name, out);
                out += ' ';
                out += std::to_string(value.number);
                break;
            case RegistryValueType::Binary:
            case RegistryValueType::MultiString:
                out += value.type == RegistryValueType::Binary ? "B " : "M ";
                AppendEscaped(name, out);
                out += ' ';
                for (std::uint8_t b : value.bytes) {
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 0xF]);
                }
                break;
        }
        out += '\n';
    }
    for (const auto& [name, child] : node.subkeys) {
        std::string childPath = path;
        if (!childPath.empty()) childPath += '\\';
        AppendEscaped(name, childPath);
        WriteNode(*child, childPath, out);
    }
}

bool ParseDword(std::string_view text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool ParseHex(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Reads the text of a store into `root`. False when it is not a store at all; damaged records
// after a good header are skipped one by one.
bool ParseStore(std::string_view text, RegistryStore::Node& root)
{
    std::size_t pos = text.find('\n');
    if (text.substr(0, pos) != kHeader) return false;
    RegistryStore::Node* current = &root;
    while (pos != std::string_view::npos && pos + 1 < text.size()) {
        const std::size_t start = pos + 1;
        pos = text.find('\n', start);
        const std::string_view line = text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        const std::vector<std::string_view> f = SplitFields(line);
        if (f.size() == 2 && f[0] == "K") {
            RegistryStore::Node* node = &root;
            bool ok = true;
            std::size_t s = 0;
            const std::string_view path = f[1];
            while (ok && s < path.size()) {
                const std::size_t e = std::min(path.find('\\', s), path.size());
                std::u16string part;
                ok = Unescape(path.substr(s, e - s), part) && !part.empty();
                if (ok) {
                    auto it = node->subkeys.find(part);
                    if (it == node->subkeys.end()) it = node->subkeys.emplace(part, std::make_unique<RegistryStore::Node>()).first;
                    node = it->second.get();
                }
                s = e + 1;
            }
            current = ok ? node : nullptr;  // values of a damaged key line are dropped with it
            continue;
        }
        if (f.size() != 3 || f[0].size() != 1 || current == nullptr) continue;
        std::u16string name;
        if (!Unescape(f[1], name)) continue;
        Value value;
        bool ok = false;
        switch (f[0][0]) {
            case 'S':
                value.type = RegistryValueType::String;
                ok = Unescape(f[2], value.text);
                break;
            case 'D':
                value.type = RegistryValueType::Dword;
                ok = ParseDword(f[2], value.number);
                break;
            case 'B':
            case 'M':
                value.type = f[0][0] == 'B' ? RegistryValueType::Binary : RegistryValueType::MultiString;
                ok = ParseHex(f[2], value.bytes);
                break;
            default:
                break;
        }
        if (ok) current->values[name] = std::move(value);
    }
    return true;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Holds an exclusive flock on a file for its lifetime (no lock when the file cannot be opened).
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
        : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock()
    {
        if (m_fd >= 0) close(m_fd);  // closing drops the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

std::filesystem::path WithSuffix(const std::filesystem::path& file, const char* suffix)
{
    std::filesystem::path p = file;
    p += suffix;
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and saving

RegistryStore::RegistryStore(std::filesystem::path file) : m_file(std::move(file)), m_root(std::make_unique<Node>())
{
    Load();
}

RegistryStore::~RegistryStore() = default;

RegistryStore& RegistryStore::Application()
{
    static RegistryStore store(GetConfigFolder() / "Registry.txt");
    return store;
}

void RegistryStore::Load()
{
    std::ifstream in(m_file, std::ios::binary);
    if (!in) return;  // no store yet
    std::ostringstream content;
    content << in.rdbuf();
    in.close();
    auto root = std::make_unique<Node>();
    if (ParseStore(content.str(), *root)) {
        m_root = std::move(root);
        return;
    }
    // Not ours, or cut before its header: keep it for whoever wants to look, start afresh.
    std::error_code ec;
    std::filesystem::rename(m_file, WithSuffix(m_file, ".corrupt"), ec);
}

bool RegistryStore::SaveLocked()
{
    std::string text(kHeader);
    text += '\n';
    WriteNode(*m_root, std::string(), text);

    if (!m_file.parent_path().empty()) EnsureFolder(m_file.parent_path());
    const FileLock writers(WithSuffix(m_file, ".lock"));
    const std::filesystem::path temp = WithSuffix(m_file, ".tmp");
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) return false;
    if (m_saveHook && !m_saveHook(temp)) return false;
    if (rename(temp.c_str(), m_file.c_str()) != 0) return false;
    // Make the rename itself durable.
    const std::filesystem::path folder = m_file.parent_path().empty() ? "." : m_file.parent_path();
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    m_dirty = false;
    return true;
}

bool RegistryStore::Changed()
{
    m_dirty = true;
    return m_updateDepth > 0 || SaveLocked();
}

void RegistryStore::BeginUpdate()
{
    std::lock_guard lock(m_mutex);
    ++m_updateDepth;
}

bool RegistryStore::EndUpdate()
{
    std::lock_guard lock(m_mutex);
    if (m_updateDepth > 0) --m_updateDepth;
    if (m_updateDepth > 0 || !m_dirty) return true;
    return SaveLocked();
}

bool RegistryStore::Flush()
{
    std::lock_guard lock(m_mutex);
    return !m_dirty || SaveLocked();
}

void RegistryStore::SetSaveHookForTesting(SaveHook hook)
{
    std::lock_guard lock(m_mutex);
    m_saveHook = std::move(hook);
}

// ---------------------------------------------------------------------------------------------
// Keys

bool RegistryStore::CreateKey(std::u16string_view key)
{
    std::lock_guard lock(m_mutex);
    if (m_root->Find(key) != nullptr) return true;
    m_root->Create(key);
    return Changed();
}

bool RegistryStore::KeyExists(std::u16string_view key) const
{
    std::lock_guard lock(m_mutex);
    return m_root->Find(key) != nullptr;
}

std::vector<std::u16string> RegistryStore::EnumerateSubKeys(std::u16string_view key) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::u16string> names;
    if (const Node* node = m_root->Find(key))
        for (const auto& entry : node->subkeys)
            names.push_back(entry.first);
    return names;
}

bool RegistryStore::DeleteTree(std::u16string_view key)
{
    std::lock_guard lock(m_mutex);
    const std::vector<std::u16string_view> parts = SplitPath(key);
    if (parts.empty()) {
        if (m_root->subkeys.empty() && m_root->values.empty()) return true;
        m_root = std::make_unique<Node>();
        return Changed();
    }
    Node* parent = m_root.get();
    for (std::size_t i = 0; i + 1 < parts.size() && parent != nullptr; ++i) {
        const auto it = parent->subkeys.find(parts[i]);
        parent = it == parent->subkeys.end() ? nullptr : it->second.get();
    }
    if (parent == nullptr) return false;
    const auto it = parent->subkeys.find(parts.back());
    if (it == parent->subkeys.end()) return false;
    parent->subkeys.erase(it);
    return Changed();
}

// ---------------------------------------------------------------------------------------------
// Values

std::vector<std::u16string> RegistryStore::EnumerateValueNames(std::u16string_view key) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::u16string> names;
    if (const Node* node = m_root->Find(key))
        for (const auto& entry : node->values)
            names.push_back(entry.first);
    return names;
}

std::optional<RegistryValueType> RegistryStore::GetValueType(std::u16string_view key, std::u16string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = m_root->Find(key);
    if (node == nullptr) return std::nullopt;
    const auto it = node->values.find(name);
    if (it == node->values.end()) return std::nullopt;
    return it->second.type;
}

std::optional<std::u16string> RegistryStore::GetString(std::u16string_view key, std::u16string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = m_root->Find(key);
    if (node == nullptr) return std::nullopt;
    const auto it = node->values.find(name);
    if (it == node->values.end() || it->second.type != RegistryValueType::String) return std::nullopt;
    return it->second.text;
}

std::optional<std::uint32_t> RegistryStore::GetDword(std::u16string_view key, std::u16string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = m_root->Find(key);
    if (node == nullptr) return std::nullopt;
    const auto it = node->values.find(name);
    if (it == node->values.end() || it->second.type != RegistryValueType::Dword) return std::nullopt;
    return it->second.number;
}

std::optional<std::vector<std::uint8_t>> RegistryStore::GetBinary(std::u16string_view key, std::u16string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = m_root->Find(key);
    if (node == nullptr) return std::nullopt;
    const auto it = node->values.find(name);
    if (it == node->values.end() || it->second.type != RegistryValueType::Binary) return std::nullopt;
    return it->second.bytes;
}

std::optional<std::vector<std::uint8_t>> RegistryStore::GetMultiString(std::u16string_view key, std::u16string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = m_root->Find(key);
    if (node == nullptr) return std::nullopt;
    const auto it = node->values.find(name);
    if (it == node->values.end() || it->second.type != RegistryValueType::MultiString) return std::nullopt;
    return it->second.bytes;
}

namespace {

// Replaces the value; a value of another case keeps its first-seen spelling, as on Windows.
void Store(std::map<std::u16string, Value, CaseInsensitiveLess>& values, std::u16string_view name, Value value)
{
    const auto it = values.find(name);
    if (it != values.end())
        it->second = std::move(value);
    else
        values.emplace(std::u16string(name), std::move(value));
}

}  // namespace

bool RegistryStore::SetString(std::u16string_view key, std::u16string_view name, std::u16string_view value)
{
    std::lock_guard lock(m_mutex);
    Value v;
    v.type = RegistryValueType::String;
    v.text = value;
    Store(m_root->Create(key).values, name, std::move(v));
    return Changed();
}

bool RegistryStore::SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value)
{
    std::lock_guard lock(m_mutex);
    Value v;
    v.type = RegistryValueType::Dword;
    v.number = value;
    Store(m_root->Create(key).values, name, std::move(v));
    return Changed();
}

bool RegistryStore::SetBinary(std::u16string_view key, std::u16string_view name, const std::vector<std::uint8_t>& value)
{
    std::lock_guard lock(m_mutex);
    Value v;
    v.type = RegistryValueType::Binary;
    v.bytes = value;
    Store(m_root->Create(key).values, name, std::move(v));
    return Changed();
}

bool RegistryStore::SetMultiString(std::u16string_view key, std::u16string_view name, const std::vector<std::uint8_t>& value)
{
    std::lock_guard lock(m_mutex);
    Value v;
    v.type = RegistryValueType::MultiString;
    v.bytes = value;
    Store(m_root->Create(key).values, name, std::move(v));
    return Changed();
}

bool RegistryStore::DeleteValue(std::u16string_view key, std::u16string_view name)
{
    std::lock_guard lock(m_mutex);
    Node* node = m_root->Find(key);
    if (node == nullptr) return false;
    const auto it = node->values.find(name);
    if (it == node->values.end()) return false;
    node->values.erase(it);
    return Changed();
}

}  // namespace Platform
