// sgtreview's pieces that read outside input or make output from it: the
// reject listing, the record a pass keeps beside a held upload, the ids of
// entries, and the escaping of text for a web page and a terminal. Nothing
// here touches the host; sgtreview/board.cpp puts them together.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the reject listing: the UPDESC text a pass filed (its first
// line holds the name in columns 1-12) and the report after it. Texts are
// code page 437, as the listing holds them.
struct ListingEntry {
  std::string name;                      // the upload's name, as the entry gives it
  std::string held_name;                 // the name it is held under ("Held as ..." or name)
  std::vector<std::string> description;  // UPDESC lines, raw
  std::vector<std::string> report;       // report lines from column 34 on
  std::string closed;                    // "released" or "deleted" once a review closed it
};

// The entries of a reject listing in file order. Entries start at a line
// whose first column is not blank (a description's first line) or, for an
// entry filed without a description, at a report line "| (NAME) ..." after
// the previous entry's report. A review's closing line, "| (NAME) was
// released ..." or "| (NAME) was deleted ...", closes the last open entry of
// that held name and is no entry of its own. A ^Z ends the text.
std::vector<ListingEntry> parse_reject_listing(std::string_view bytes);

// The line a review appends to the listing for an entry it closed (code page
// 437, CR LF at its end); the reason is cut to one line.
std::string closing_line(const std::string& held_name, const std::string& action, const std::string& reason);

// Ids: "h" (holding directory) or "v" (virus holding directory) and the held
// name in hexadecimal, so that an id is safe in a URL, a form and a shell
// whatever the name holds. parse_entry_id gives false on anything else.
std::string entry_id(char where, const std::string& held_name);
bool parse_entry_id(std::string_view id, char* where /* OUT */, std::string* held_name /* OUT */);

// True when a name may be acted on: not empty, no '/', no NUL, not "." or
// "..", and not a dot name (the records' own directory and files).
bool plain_entry_name(const std::string& name);

// UTF-8 text for HTML: & < > " ' escaped, control characters shown as their
// pictures (ESC as U+241B), malformed UTF-8 as U+FFFD; a line feed kept
// only when keep_newlines (for a <pre> block).
std::string html_escape(std::string_view utf8, bool keep_newlines = false);
// UTF-8 text for a terminal: control characters (ESC, CR, BEL, the C1
// range) shown as ^X or \xNN so that nothing in a name or a description can
// move the cursor or change the sysop's terminal; a line feed only when
// keep_newlines.
std::string terminal_safe(std::string_view utf8, bool keep_newlines = false);

// Decoded form and query values ("%41" and "+"); false on a malformed escape.
bool url_decode(std::string_view text, std::string* out /* OUT */);
std::string url_encode(std::string_view text);

// Compares two secrets in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);
