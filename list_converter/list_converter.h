// QSPDRCVT: converts, in place, a text file of comma-separated entries (nine
// values each) into a file of fixed 60-byte records.
//
// The input is read as one stream of values separated by commas or line ends
// (CR, LF or CR LF), in 4 KB blocks. Blanks before a value are skipped. A text
// value that begins with a double quote runs to the next double quote (commas
// included, quotes not; what follows the closing quote up to the separator is
// dropped; a quote never closed runs to the end of the file); any other text
// value runs to the next comma or line end. A number value ends at a comma, a
// blank or a line end and is read with parse_number into a signed 16-bit value
// (wrapping). The comma or line end after a value is consumed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One output record, as the file holds it.
#pragma pack(push, 1)
struct ListRecord {
  char value1[8];     // value 1, left-aligned, blank-padded, cut to 8
  char value2[12];    // value 2, likewise in 12
  char value3[3];     // value 3 in decimal ("-" when negative), left-aligned, blank-padded, cut to 3
  char value3_set;    // "Y" when value 3 is not 0, else "N"
  char value6[24];    // value 6, likewise in 24
  char value7_set;    // "Y" when value 7 is not 0, else "N"
  char value8_first;  // first character of value 8, a blank when it is empty
  char value9_set;    // "Y" when value 9 is not 0, else "N"
  uint8_t zero[9];    // zero bytes
};
#pragma pack(pop)
static_assert(sizeof(ListRecord) == 60);

// The nine values of one entry; values 4 and 5 are read and not stored.
struct ListEntry {
  std::string value1, value2;
  int16_t value3 = 0, value4 = 0, value5 = 0;
  std::string value6;
  int16_t value7 = 0;
  std::string value8;
  int16_t value9 = 0;
};

// Only the first characters of a text value are ever stored (24 at most), so
// a value keeps no more than this however long it runs.
constexpr size_t MaxKeptText = 24;

// The stream of values, from a DOS handle in 4 KB blocks or from a block of
// memory (handle NoHandle).
constexpr uint16_t NoHandle = 0xFFFF;
struct ValueReader {
  uint16_t handle = NoHandle;
  const uint8_t* data = nullptr;  // the bytes at hand
  size_t length = 0;
  size_t position = 0;
  bool at_end = false;            // nothing more to read
  bool failed = false;            // a read error ended the input
  bool last_value_blank = false;  // the value just read had no text (a line end alone, blanks, ^Z)
  uint8_t block[4096];
};

void reader_from_handle(ValueReader& reader, uint16_t handle);
void reader_from_memory(ValueReader& reader, const uint8_t* data, size_t length);

// Each gives false when the value cannot be read: the input has ended (or
// failed) before the value begins.
bool read_text_value(ValueReader& reader, std::string* value /* OUT */);
bool read_number_value(ValueReader& reader, int16_t* value /* OUT */);
// Reads the nine values; false when any of them cannot be read (*entry then
// holds what was read and is not to be used). *values_read (when given) is
// the number of values read, 9 for a whole entry, not counting blank values
// at the end of the input (the empty line or the ^Z after a list's last
// entry is no entry begun).
bool read_entry(ValueReader& reader, ListEntry* entry /* OUT */, int* values_read /* OUT */ = nullptr);
// True when nothing is left to read.
bool reader_at_end(ValueReader& reader);

ListRecord make_record(const ListEntry& entry);

// The temporary file, in the input's directory: the converted list is
// written there whole, put on the disk, and then renamed over the input.
constexpr const char* TemporaryName = "QSDRCVT.$$$";

// The whole conversion of the named file (name used unchanged). Messages go to
// standard error. Returns the program's exit code: 0 when the file was
// converted (a last entry cut short by the end of the file is dropped, and a
// message says so), 1 when it was left as it was (the message says why): it
// could not be opened, read, written or replaced, or it is not empty but
// holds no whole entry (plain text, a list converted already). The input is
// never anything but the old list or the whole new one.
int convert_list(const std::string& input_name);

// The input name from the command tail: leading blanks and tabs skipped.
std::string input_name_of_tail(const std::string& tail);

// The whole program for a command tail: no name gives the usage line on
// standard error and exit code 2; otherwise convert_list.
int convert_list_of_tail(const std::string& tail);
