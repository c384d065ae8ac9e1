// qv_resgen MANIFEST STRINGS OUT.cpp OUT.d
//
// Builds the resource table of one executable.
//
// MANIFEST lines:   TYPE ID NAME PATH [zip]      (PATH relative to the manifest's folder)
// STRINGS lines:    ID "text"   (UTF-8; escapes \n \t \r \" \\, \xHH one UTF-8 byte, \uXXXX one UTF-16 unit)
// '#' starts a comment line. Resources marked zip are stored as zlib streams (RFC 1950).

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& where, int line, const std::string& what)
{
    std::cerr << where << ":" << line << ": error: " << what << "\n";
    std::exit(1);
}

std::string DirOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void AppendUtf8AsUtf16(const std::string& s, std::vector<std::uint16_t>& out, const std::string& where, int line)
{
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else Fail(where, line, "invalid UTF-8");
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                Fail(where, line, "invalid UTF-8");
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
}

// Parses a double-quoted string with C escapes into UTF-16 units.
std::vector<std::uint16_t> ParseQuoted(const std::string& text, std::size_t pos, const std::string& where, int line)
{
    if (pos >= text.size() || text[pos] != '"')
        Fail(where, line, "expected a double-quoted text");
    std::vector<std::uint16_t> out;
    std::string run;
    auto flush = [&] { AppendUtf8AsUtf16(run, out, where, line); run.clear(); };
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            flush();
            for (std::size_t k = i + 1; k < text.size(); ++k)
                if (text[k] != ' ' && text[k] != '\t' && text[k] != '\r')
                    Fail(where, line, "text after the closing quote");
            return out;
        }
        if (c != '\\') { run += c; continue; }
        if (++i >= text.size())
            break;
        switch (text[i]) {
        case 'n': run += '\n'; break;
        case 't': run += '\t'; break;
        case 'r': run += '\r'; break;
        case '"': run += '"'; break;
        case '\\': run += '\\'; break;
        case 'x':  // one byte of the UTF-8 text
        case 'u': {  // one UTF-16 unit
            std::size_t digits = text[i] == 'x' ? 2 : 4;
            if (i + digits >= text.size())
                Fail(where, line, "short escape");
            unsigned v = std::stoul(text.substr(i + 1, digits), nullptr, 16);
            if (digits == 2) {
                run += static_cast<char>(v);
            } else {
                flush();
                out.push_back(static_cast<std::uint16_t>(v));
            }
            i += digits;
            break;
        }
        default: Fail(where, line, std::string("unknown escape \\") + text[i]);
        }
    }
    Fail(where, line, "missing closing quote");
}

void EmitBytes(std::ostream& o, const std::vector<unsigned char>& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        o << static_cast<unsigned>(bytes[i]) << ',';
        if (i % 24 == 23)
            o << '\n';
    }
    if (bytes.empty())
        o << '0';
}

std::string CString(const std::string& s)
{
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: qv_resgen MANIFEST STRINGS OUT.cpp OUT.d\n";
        return 2;
    }
    const std::string manifest = argv[1], strings = argv[2], outPath = argv[3], depPath = argv[4];
    const std::string base = DirOf(manifest);

    struct Entry { std::string type, name; std::uint32_t id; std::vector<unsigned char> bytes; };
    std::vector<Entry> entries;
    std::vector<std::string> inputs{manifest, strings};

    std::ifstream m(manifest);
    if (!m)
        Fail(manifest, 0, "cannot open");
    std::string text;
    for (int line = 1; std::getline(m, text); ++line) {
        std::istringstream ls(text);
        std::string type, id, name, path, flag;
        if (!(ls >> type) || type[0] == '#')
            continue;
        if (!(ls >> id >> name >> path))
            Fail(manifest, line, "expected TYPE ID NAME PATH [zip]");
        ls >> flag;
        if (!flag.empty() && flag != "zip")
            Fail(manifest, line, "unknown flag '" + flag + "'");
        Entry e{type, name, static_cast<std::uint32_t>(std::stoul(id)), {}};
        for (const Entry& other : entries)
            if (other.type == e.type && other.id == e.id)
                Fail(manifest, line, "duplicate resource " + type + " " + id);
        std::string full = path[0] == '/' ? path : base + "/" + path;
        std::vector<unsigned char> raw;
        if (!ReadFile(full, raw))
            Fail(manifest, line, "cannot read " + full);
        inputs.push_back(full);
        if (flag == "zip") {
            uLongf size = compressBound(raw.size());
            e.bytes.resize(size);
            if (compress2(e.bytes.data(), &size, raw.data(), raw.size(), Z_BEST_COMPRESSION) != Z_OK)
                Fail(manifest, line, "compression failed");
            e.bytes.resize(size);
        } else {
            e.bytes = std::move(raw);
        }
        entries.push_back(std::move(e));
    }

    std::map<std::uint32_t, std::vector<std::uint16_t>> table;
    std::ifstream s(strings);
    if (!s)
        Fail(strings, 0, "cannot open");
    for (int line = 1; std::getline(s, text); ++line) {
        std::size_t p = text.find_first_not_of(" \t\r");
        if (p == std::string::npos || text[p] == '#')
            continue;
        std::size_t q = text.find_first_of(" \t", p);
        if (q == std::string::npos)
            Fail(strings, line, "expected ID \"text\"");
        std::uint32_t id = static_cast<std::uint32_t>(std::stoul(text.substr(p, q - p)));
        if (table.count(id))
            Fail(strings, line, "duplicate string " + std::to_string(id));
        table[id] = ParseQuoted(text, text.find_first_not_of(" \t", q), strings, line);
    }

    std::ostringstream o;
    o << "// Generated by qv_resgen from " << manifest << " and " << strings << ". Do not edit.\n"
      << "#include \"platform/res/Resources.h\"\n\nnamespace {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        o << "alignas(16) const unsigned char r" << i << "[] = {\n";
        EmitBytes(o, entries[i].bytes);
        o << "};\n";
    }
    std::size_t n = 0;
    for (auto& [id, units] : table) {
        o << "const char16_t s" << n++ << "[] = {";
        for (std::uint16_t u : units)
            o << u << ',';
        o << "0};\n";
    }
    o << "const Platform::Resource kResources[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        o << "    {" << CString(entries[i].type) << ", " << entries[i].id << "u, " << CString(entries[i].name) << ", r"
          << i << ", " << entries[i].bytes.size() << "u},\n";
    if (entries.empty())
        o << "    {\"\", 0u, \"\", nullptr, 0u},\n";
    o << "};\nconst Platform::detail::StringEntry kStrings[] = {\n";
    n = 0;
    for (auto& [id, units] : table)
        o << "    {" << id << "u, s" << n++ << ", " << units.size() << "u},\n";
    if (table.empty())
        o << "    {0u, u\"\", 0u},\n";
    o << "};\nconst Platform::detail::TableRegistrar kRegistrar(kResources, " << entries.size() << ", kStrings, "
      << table.size() << ");\n}  // namespace\n";

    // Write beside the target and rename, so an interrupted run never leaves half a table.
    const std::string tmp = outPath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << o.str();
        if (!out)
            Fail(outPath, 0, "cannot write");
    }
    if (std::rename(tmp.c_str(), outPath.c_str()) != 0)
        Fail(outPath, 0, "cannot rename");
    std::ofstream dep(depPath);
    dep << outPath << ":";
    for (const std::string& in : inputs)
        dep << " \\\n  " << in;
    dep << "\n";
    return 0;
}
