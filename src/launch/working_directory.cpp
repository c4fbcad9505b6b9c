// Canonical form of a child's working directory, rewritten in place on the
// library's own copy of the string before it reaches CreateProcessW.
#include "internal.h"

#include <stddef.h>

namespace {

constexpr jchar NUL = 0;
constexpr jchar BACKSLASH = u'\\';
constexpr jchar SPACE = u' ';
constexpr jchar COLON = u':';
constexpr jchar FIRST_CLASSIFIED_UNIT = 0x0100;
constexpr jchar NONCHARACTER_FFFF = 0xFFFF;
// "\\?\C:\" and "\\.\C:\": a device path to a drive's root.
constexpr size_t DEVICE_ROOT_UNITS = 7;

bool isSeparator(jchar unit) {
    return unit == u'/' || unit == BACKSLASH;
}

bool isAsciiLetter(jchar unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

// Below U+0100 the set is fixed so that the result does not depend on the
// user's locale or code page: Latin letters and the Latin-1 letters, which
// leave out the multiplication and division signs.
bool isLetter(jchar unit) {
    if (unit < FIRST_CLASSIFIED_UNIT) {
        return isAsciiLetter(unit) || (unit >= 0x00C0 && unit != 0x00D7 && unit != 0x00F7);
    }
    // Windows versions (and Wine) disagree about how to classify this
    // noncharacter, so it is settled before the system is asked.
    if (unit == NONCHARACTER_FFFF) {
        return false;
    }
    const WCHAR wide = static_cast<WCHAR>(unit);
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &wide, 1, &type) &&
           (type & (C1_ALPHA | C1_UPPER | C1_LOWER)) != 0;
}

// The text of `length` units ends in the backslash of a trailing separator
// run. That backslash is noise except where removing it changes the
// directory: "C:\" is the drive's root but "C:" its current directory, "\"
// is the current drive's root and "\\" would shrink to it, and "\\?\C:\"
// is the drive's root directory while "\\?\C:" is the volume device, which
// Windows refuses as a directory.
bool keepsTrailingBackslash(const jchar *text, size_t length, bool drive) {
    if (length == DEVICE_ROOT_UNITS) {
        return text[0] == BACKSLASH && text[1] == BACKSLASH &&
               (text[2] == u'?' || text[2] == u'.') && text[3] == BACKSLASH &&
               isAsciiLetter(text[4]) && text[5] == COLON;
    }
    return (drive && length == 3) || length == 1 || (length == 2 && text[0] == BACKSLASH);
}

}  // namespace

// One pass: write never passes read, so the text is rewritten where it lies
// and never grows. end marks where the text stops if it ends on anything but
// separators: spaces do not move it, so trailing ones are cut off, while
// inner ones survive because whatever follows them moves it past them.
jchar *normalizeWorkingDirectory(jchar *path) {
    size_t read = 0;
    while (isSeparator(path[read])) {
        ++read;
    }
    size_t write = 0;
    bool drive = false;
    // A drive written behind separators, as in "/C:/x" taken from a file
    // URL, still names that drive; left in front of it, the separators would
    // make Windows reject the directory. The terminator is no letter, so the
    // unit after it is never looked at.
    if (isLetter(path[read]) && path[read + 1] == COLON) {
        path[0] = path[read];
        path[1] = COLON;
        read += 2;
        write = 2;
        drive = true;
    } else if (isSeparator(path[0]) && isSeparator(path[1])) {
        // A network or device path needs both of its leading backslashes:
        // the first is written here, the run that follows adds the second.
        path[0] = BACKSLASH;
        read = 1;
        write = 1;
    } else {
        read = 0;
    }
    size_t end = write;
    while (path[read] != NUL) {
        const jchar unit = path[read++];
        if (!isSeparator(unit)) {
            path[write++] = unit;
            end = unit == SPACE ? end : write;
            continue;
        }
        path[write++] = BACKSLASH;
        while (isSeparator(path[read])) {
            ++read;
        }
        if (path[read] == NUL) {
            // Spaces before a trailing run stay: end is not consulted here.
            path[keepsTrailingBackslash(path, write, drive) ? write : write - 1] = NUL;
            return path;
        }
        end = write;
    }
    path[end] = NUL;
    return path;
}
