#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

// Bytes as a C-style literal, so that a failure shows blanks, CRs, 0x1A and
// code-page bytes for what they are. Longer input is cut at limit bytes and
// its full size given.
inline std::string Printable(std::string_view bytes, std::size_t limit = 120)
{
    std::string out = "\"";
    for (const char c : bytes.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    if (bytes.size() > limit) {
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

}  // namespace test_support
