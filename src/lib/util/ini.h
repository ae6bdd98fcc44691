// Reader of ini files: one key of a section, a whole section as a list of lines, or
// the list of section names. Every call opens, reads and closes the file.
//
// Lists are runs of NUL-terminated strings ended by one more NUL (an empty list is
// two NULs); a list cut to fit its buffer still ends that way.
#pragma once

#include <cstddef>

namespace bv {

// Key mode (key non-null): the value's length, 1 for a present empty value, 0 when the
// default was copied. Whole-section mode (key null): the list's length before its final
// NUL (1 for an empty list). 0 with the default in the output when the file cannot be
// opened.
int IniGetString(const char* section, const char* key, const char* defaultValue, char* output,
                 size_t size, const char* path);

using IniEnumCallback = int (*)(const char* key, const char* value, void* context);
// Hands each "key=value" line of a section list to the callback.
void IniEnumKeyValues(const char* list, IniEnumCallback callback, void* context);

// The section names of a file, in file order; 1 for an empty list or an unreadable file.
int IniGetSectionNames(char* output, size_t size, const char* path);

}  // namespace bv
