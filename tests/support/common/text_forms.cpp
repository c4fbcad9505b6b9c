/*
 * Converts UTF-16 text to and from the escaped ASCII form, and to UTF-8. escape writes a backslash
 * doubled, 0x20 to 0x7E as themselves, and every other unit through escapedUnit. unescape reads
 * exactly those three shapes back and refuses anything else, so unescape(escape(x)) gives x again.
 */
#include "text_forms.h"

#include <windows.h>

namespace common {

namespace {

// Upper-case only, matching hexDigit, which refuses a to f, so an escape with lower-case hex fails
// to decode.
const char HEX[] = "0123456789ABCDEF";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 0x7F is excluded, so DEL is always escaped.
bool printable(unsigned unit) {
    return unit >= 0x20 && unit < 0x7F;
}

}  // namespace

std::string escapedUnit(char16_t unit) {
    std::string text = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(HEX[(unit >> shift) & 0xF]);
    }
    return text;
}

std::string escape(const std::u16string &units) {
    std::string text;
    for (char16_t unit : units) {
        // The backslash is tested first because it is printable and would otherwise pass through
        // undoubled.
        if (unit == u'\\') {
            text += "\\\\";
        } else if (printable(unit)) {
            text.push_back(static_cast<char>(unit));
        } else {
            text += escapedUnit(unit);
        }
    }
    return text;
}

bool unescape(const std::string &text, std::u16string &units, std::string &error) {
    units.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '\\') {
            // Raw bytes outside 0x20 to 0x7E are refused, including UTF-8 bytes of 0x80 and above.
            if (!printable(c)) {
                error =
                    "byte " + std::to_string(c) + " at " + std::to_string(i) + " is not escaped";
                return false;
            }
            units.push_back(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            units.push_back(u'\\');
            ++i;
            continue;
        }
        if (i + 5 < text.size() && text[i + 1] == 'u') {
            unsigned unit = 0;
            for (size_t d = i + 2; d < i + 6; ++d) {
                const int digit = hexDigit(text[d]);
                if (digit < 0) {
                    error = "bad \\u escape at " + std::to_string(i);
                    return false;
                }
                unit = unit * 16 + static_cast<unsigned>(digit);
            }
            units.push_back(static_cast<char16_t>(unit));
            // Together with the loop's ++i, this skips all six characters of the escape.
            i += 5;
            continue;
        }
        error = "stray backslash at " + std::to_string(i);
        return false;
    }
    return true;
}

std::string toUtf8(const std::u16string &text) {
    if (text.empty()) {
        return std::string();
    }
    const wchar_t *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int size = static_cast<int>(text.size());
    // The first call only measures. Passing the exact length leaves out a terminator, so out holds
    // no trailing NUL.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, size, NULL, 0, NULL, NULL);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, size, &out[0], bytes, NULL, NULL);
    return out;
}

std::u16string units(const std::wstring &text) {
    // Copies unit by unit. Both types are 16 bits wide on Windows, so no value changes.
    return std::u16string(text.begin(), text.end());
}

}  // namespace common
