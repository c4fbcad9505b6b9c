// The forms UTF-16 text takes where the tests, the child, quill-run and the
// benchmarks print it or compare it.
//
// The escaped form is the one the cross-check files hold their values in and
// quill_child prints what it received in: a backslash as \\, printable ASCII
// as itself, every other UTF-16 unit as \uXXXX (upper-case hex). It is ASCII
// whatever the text, and one text has exactly one escaped form, so comparing
// escaped forms compares the texts and a failure prints readably.
#ifndef QUILL_COMMON_TEXT_FORMS_H
#define QUILL_COMMON_TEXT_FORMS_H

#include <string>

namespace common {

// The escaped form of units.
std::string escape(const std::u16string &units);

// Decodes the escaped form into UTF-16 units. False, with error saying where,
// for a stray backslash, a short or lower-case \u escape, or a byte that the
// escaped form never holds as itself.
bool unescape(const std::string &text, std::u16string &units, std::string &error);

// One unit as \uXXXX, the escape both the escaped form and quill-run's
// messages use for what cannot be shown as itself.
std::string escapedUnit(char16_t unit);

// UTF-8, for what people read: messages, and output meant for a terminal.
std::string toUtf8(const std::u16string &text);

// The UTF-16 units of a wide string (wchar_t is UTF-16 on Windows).
std::u16string units(const std::wstring &text);

}  // namespace common

#endif
