/*
 * Measures, copies and splits Windows environment blocks. blockUnits walks entry by entry to the
 * empty one, ownEnvironmentBlock uses it to copy this process's block without its closing NUL and
 * then frees the original, and blockEntries splits such a copy back into its name=value strings.
 */
#include "environment_text.h"

#include <windows.h>

#include <wchar.h>

namespace common {

// Each step jumps past one entry and its NUL. For A=1\0B=2\0\0, end moves to 4, then to 8, stops
// on the closing NUL, and the result is 8.
size_t blockUnits(const wchar_t *block) {
    const wchar_t *end = block;
    while (*end != 0) {
        end += wcslen(end) + 1;
    }
    return static_cast<size_t>(end - block);
}

std::u16string ownEnvironmentBlock() {
    wchar_t *block = GetEnvironmentStringsW();
    if (block == NULL) {
        return std::u16string();
    }
    const std::u16string copy(reinterpret_cast<const char16_t *>(block), blockUnits(block));
    FreeEnvironmentStringsW(block);
    return copy;
}

std::vector<std::u16string> blockEntries(const std::u16string &block) {
    std::vector<std::u16string> entries;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find(u'\0', start);
        if (end == std::u16string::npos) {
            end = block.size();
        }
        if (end == start) {
            break;
        }
        entries.push_back(block.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

}  // namespace common
