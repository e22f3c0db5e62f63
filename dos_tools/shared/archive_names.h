// DOS names for what comes out of an archive: every extracted file and
// directory lands under a legal 8.3 name, and archive members are matched
// against the names DOS programs give on a command line.
#pragma once
#include <functional>
#include <string>

// A legal DOS 8.3 name for one host name component: upper case; characters DOS
// refuses, blanks, control characters and everything outside printable ASCII
// become "_"; the extension is the text after the last dot (so "inner.v2.zip"
// stays a .ZIP for the embedded-archive stage), the name before it cut to 8
// characters and the extension to 3; leading dots are dropped; a device name
// (CON, NUL, COM1, ...) gets a leading "_" so that DOS opens a file, not the
// device. Never empty.
std::string dos_short_name(const std::string& host_name);

// True when the name is already a legal 8.3 name in upper case, exactly as
// dos_short_name would give it.
bool is_dos_short_name(const std::string& name);

// wanted when taken(wanted) is false, otherwise the first of NAME~1.EXT,
// NAME~2.EXT, ... (the name part cut so that it stays within 8 characters)
// that is not taken. taken compares names as DOS does (upper case). With
// next_number, the count starts there and *next_number is left past the
// number given, so that many clashes of one name cost one try each (names
// once taken stay taken).
std::string dos_unique_name(const std::string& wanted, const std::function<bool(const std::string&)>& taken,
                            unsigned* next_number /* IN/OUT */ = nullptr);

// DOS wildcard matching of a name against a pattern ("*" fills the rest of the
// name or extension field, "?" matches any one character or none at the end of
// a field), case-insensitive, as find-first compares 8.3 names.
bool dos_wildcard_match(const std::string& pattern, const std::string& name);

// Case-insensitive equality in ASCII.
bool same_dos_name(const std::string& a, const std::string& b);
