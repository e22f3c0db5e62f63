// QSPDRCVT's conversion: the value reader, the record layout and the in-place
// replacement of the input through the temporary file.
#include "list_converter/list_converter.h"

#include <algorithm>
#include <cstring>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "platform/dos_bulk.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace {

// Records are written in blocks of 68 (4080 bytes).
constexpr size_t RecordsPerBlock = 4096 / sizeof(ListRecord);

constexpr int End = -1;

void refill(ValueReader& reader) {
  if (reader.at_end) return;
  if (reader.handle == NoHandle) {
    reader.at_end = true;
    return;
  }
  uint16_t got = 0;
  if (dos_read(reader.handle, reader.block, sizeof reader.block, &got) != dos_ok) {
    reader.failed = true;
    reader.at_end = true;
    return;
  }
  if (got == 0) {
    reader.at_end = true;
    return;
  }
  reader.data = reader.block;
  reader.length = got;
  reader.position = 0;
}

int peek(ValueReader& reader) {
  if (reader.position >= reader.length) refill(reader);
  if (reader.position >= reader.length) return End;
  return reader.data[reader.position];
}

void advance(ValueReader& reader) { ++reader.position; }

void skip_blanks(ValueReader& reader) {
  while (peek(reader) == ' ') advance(reader);
}

// The comma or line end (CR LF as one) after a value.
void consume_separator(ValueReader& reader) {
  const int c = peek(reader);
  if (c == ',' || c == '\n') {
    advance(reader);
  } else if (c == '\r') {
    advance(reader);
    if (peek(reader) == '\n') advance(reader);
  }
}

// Moves on to the first byte for which stop() holds (End when the input ends
// first), appending what it passes to *value as long as that is shorter than
// limit. Works a block at a time: this loop is where the conversion spends
// its time.
template <typename Stop>
int scan_until(ValueReader& reader, std::string* value, size_t limit, Stop stop) {
  for (;;) {
    if (reader.position >= reader.length) {
      refill(reader);
      if (reader.position >= reader.length) return End;
    }
    const uint8_t* start = reader.data + reader.position;
    const uint8_t* end = reader.data + reader.length;
    const uint8_t* p = start;
    while (p < end && !stop(*p)) ++p;
    if (value->size() < limit)
      value->append(reinterpret_cast<const char*>(start), std::min(size_t(p - start), limit - value->size()));
    reader.position = size_t(p - reader.data);
    if (p < end) return *p;
  }
}

bool ends_text(uint8_t c) { return c == ',' || c == '\r' || c == '\n'; }
bool ends_quoted(uint8_t c) { return c == '"'; }
bool ends_number(uint8_t c) { return c == ',' || c == ' ' || c == '\r' || c == '\n'; }

// Left-aligned, blank-padded and cut to the field.
void put_field(char* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

char flag(int16_t value) { return value != 0 ? 'Y' : 'N'; }

// As the program reports what went wrong: an empty line, then the message, on
// standard error, so that nothing of it can end up in a redirected list.
void report(const std::string& message) {
  const std::string text = "\r\n" + message + "\r\n";
  uint16_t done = 0;
  dos_write(StdErr, text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), &done);
}

constexpr int ValuesPerEntry = 9;

}  // namespace

void reader_from_handle(ValueReader& reader, uint16_t handle) {
  reader.handle = handle;
  reader.data = reader.block;
  reader.length = 0;
  reader.position = 0;
  reader.at_end = false;
  reader.failed = false;
}

void reader_from_memory(ValueReader& reader, const uint8_t* data, size_t length) {
  reader.handle = NoHandle;
  reader.data = data;
  reader.length = length;
  reader.position = 0;
  reader.at_end = false;
  reader.failed = false;
}

bool reader_at_end(ValueReader& reader) { return peek(reader) == End; }

bool read_text_value(ValueReader& reader, std::string* value) {
  skip_blanks(reader);
  if (peek(reader) == End) return false;
  value->clear();
  reader.last_value_blank = false;
  if (peek(reader) == '"') {
    advance(reader);
    if (scan_until(reader, value, MaxKeptText, ends_quoted) == '"') advance(reader);
    std::string dropped;
    scan_until(reader, &dropped, 0, ends_text);
  } else {
    scan_until(reader, value, MaxKeptText, ends_text);
    // DOS editors end a text file with ^Z (1Ah).
    reader.last_value_blank = value->empty() || *value == "\x1a";
  }
  // A comma begins another value: an entry, though of empty values.
  if (peek(reader) == ',') reader.last_value_blank = false;
  consume_separator(reader);
  return true;
}

bool read_number_value(ValueReader& reader, int16_t* value) {
  skip_blanks(reader);
  if (peek(reader) == End) return false;
  // The number is read as parse_number reads its whole text, however long
  // ("0000...01" is 1), one character at a time: no text is kept.
  NumberReader number;
  reader.last_value_blank = true;
  for (int c = peek(reader); c != End && !ends_number(uint8_t(c)); c = peek(reader)) {
    if (c != 0x1A) reader.last_value_blank = false;
    number_reader_feed(number, char(c));
    advance(reader);
  }
  // Blanks after the number belong to its separator.
  skip_blanks(reader);
  if (peek(reader) == ',') reader.last_value_blank = false;
  consume_separator(reader);
  *value = int16_t(number_reader_value(number));
  return true;
}

// Reads into *entry directly so that its strings keep their storage from one
// entry to the next.
bool read_entry(ValueReader& reader, ListEntry* entry, int* values_read) {
  int read = 0;
  bool blank = true;  // every value so far without text
  const auto counted = [&](bool value_read) {
    if (value_read) blank = blank && reader.last_value_blank;
    return value_read && ++read > 0;
  };
  const bool whole =
      counted(read_text_value(reader, &entry->value1)) && counted(read_text_value(reader, &entry->value2)) &&
      counted(read_number_value(reader, &entry->value3)) &&
      counted(read_number_value(reader, &entry->value4)) &&
      counted(read_number_value(reader, &entry->value5)) &&
      counted(read_text_value(reader, &entry->value6)) &&
      counted(read_number_value(reader, &entry->value7)) &&
      counted(read_text_value(reader, &entry->value8)) && counted(read_number_value(reader, &entry->value9));
  if (values_read) *values_read = !whole && blank ? 0 : read;
  return whole;
}

ListRecord make_record(const ListEntry& entry) {
  ListRecord record;
  put_field(record.value1, sizeof record.value1, entry.value1);
  put_field(record.value2, sizeof record.value2, entry.value2);
  put_field(record.value3, sizeof record.value3, std::to_string(entry.value3));
  record.value3_set = flag(entry.value3);
  put_field(record.value6, sizeof record.value6, entry.value6);
  record.value7_set = flag(entry.value7);
  record.value8_first = entry.value8.empty() ? ' ' : entry.value8[0];
  record.value9_set = flag(entry.value9);
  std::memset(record.zero, 0, sizeof record.zero);
  return record;
}

// The temporary file beside the input (its directory, same drive), so that
// the finished list can take the input's place in one rename.
std::string temporary_beside(const std::string& input_name) {
  return input_name.substr(0, dos_name_start(input_name)) + TemporaryName;
}

// A name that begins with "/" was most likely meant as a host path: what the
// DOS name of that file is, when a drive holds it, or that none does.
std::string host_path_hint(const std::string& name) {
  if (name.empty() || name[0] != '/') return "";
  std::string dos;
  if (dos_path_of_host(name, &dos))
    return "\r\n(FILE is a DOS path through SGT_DRIVES; this host file is " + dos + ")";
  return "\r\n(FILE is a DOS path through SGT_DRIVES, and no drive of " + dos_drive_table_text() +
         " holds this host path)";
}

// The temporary file is created empty beside the input (an old one's bytes
// never reach the result) and takes the input's place only once it is
// complete and on the disk: after any failure, a full disk or a crash, the
// input is either the old list or the whole new one, and the temporary file
// is gone or holds nothing that is needed.
int convert_list(const std::string& input_name) {
  uint16_t input = 0, output = 0;
  const std::string temporary = temporary_beside(input_name);
  // Denying writers also keeps the temporary file from being the input itself.
  if (dos_open(input_name, OpenRead | ShareDenyWrite, &input) != dos_ok) {
    report("Error opening `" + input_name + "'." + host_path_hint(input_name));
    return 1;
  }
  if (dos_create(temporary, 0, &output) != dos_ok) {
    dos_close(input);
    report("Error opening `" + temporary + "'.");
    return 1;
  }

  static ValueReader reader;
  reader_from_handle(reader, input);
  static ListRecord block[RecordsPerBlock];
  size_t in_block = 0;
  bool written = true;
  auto flush = [&]() {
    if (in_block == 0) return;
    const uint16_t size = uint16_t(in_block * sizeof(ListRecord));
    uint16_t done = 0;
    if (dos_write(output, block, size, &done) != dos_ok || done != size) written = false;
    in_block = 0;
  };
  ListEntry entry;
  int64_t entries = 0;
  int values_read = 0;
  while (written && !reader_at_end(reader)) {
    if (!read_entry(reader, &entry, &values_read)) break;
    ++entries;
    block[in_block++] = make_record(entry);
    if (in_block == RecordsPerBlock) flush();
  }
  if (written) flush();
  // Anything at all in the input (blanks before its end aside) that gave no
  // entry is not a list of entries: plain text, or a list converted already.
  // Replacing it with nothing would lose it.
  uint32_t input_size = 0;
  const bool had_bytes = dos_seek(input, 0, SeekEnd, &input_size) == dos_ok && input_size > 0;
  dos_close(input);
  if (dos_close(output) != dos_ok) written = false;

  if (!written) {
    dos_delete(temporary);
    report("Error writing `" + temporary + "'; `" + input_name + "' is unchanged.");
    return 1;
  }
  if (reader.failed) {
    dos_delete(temporary);
    report("Error reading `" + input_name + "'; it is unchanged.");
    return 1;
  }
  if (entries == 0 && had_bytes) {
    dos_delete(temporary);
    report("`" + input_name + "' holds no entry of nine comma-separated values (plain text, or a list " +
           "converted already?); it is unchanged.");
    return 1;
  }
  if (values_read > 0 && values_read < ValuesPerEntry)
    report("The last entry of `" + input_name + "' has " + std::to_string(values_read) +
           " of its nine values; it was dropped.");
  // A read-only input is not replaced, as DOS would not write over it.
  uint16_t attributes = 0;
  if ((dos_get_attributes(input_name, &attributes) == dos_ok && (attributes & AttrReadOnly)) ||
      dos_replace_file(temporary, input_name) != dos_ok) {
    dos_delete(temporary);
    report("Error replacing `" + input_name + "'; it is unchanged.");
    return 1;
  }
  return 0;
}

std::string input_name_of_tail(const std::string& tail) {
  const size_t start = tail.find_first_not_of(" \t");
  return start == std::string::npos ? "" : tail.substr(start);
}

int convert_list_of_tail(const std::string& tail) {
  const std::string name = input_name_of_tail(tail);
  if (name.empty()) {
    report("Usage: qspdrcvt FILE   (FILE: the list to convert in place; qspdrcvt --help tells more)");
    return 2;
  }
  return convert_list(name);
}
