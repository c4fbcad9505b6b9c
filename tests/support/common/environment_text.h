// Environment blocks as Windows holds them (entries of name=value, each
// ending in NUL, then one more NUL) and as environmentBlock hands them to
// Java (the same without the closing NUL).
#ifndef QUILL_COMMON_ENVIRONMENT_TEXT_H
#define QUILL_COMMON_ENVIRONMENT_TEXT_H

#include <stddef.h>

#include <string>
#include <vector>

namespace common {

// The units of a block before its closing NUL: every entry with its NUL.
// An empty block is a lone NUL (0 units); Windows may also close it with two.
size_t blockUnits(const wchar_t *block);

// This process's own block as environmentBlock returns it, read straight
// from Windows.
std::u16string ownEnvironmentBlock();

// The entries of a block, without their NULs. Reading stops at an empty
// entry (the closing NUL) or at the end of the text, so a block with or
// without its closing NUL gives the same entries.
std::vector<std::u16string> blockEntries(const std::u16string &block);

}  // namespace common

#endif
