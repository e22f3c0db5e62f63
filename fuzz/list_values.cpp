// QSPDRCVT's value reader and record builder on arbitrary input: every input
// ends, every record is 60 bytes with its flags Y or N and its tail zero, and
// the reader never keeps more of a value than it stores.
#include <cstdint>
#include <cstdlib>

#include "list_converter/list_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ValueReader reader;
  reader_from_memory(reader, data, size);
  ListEntry entry;
  size_t entries = 0;
  while (!reader_at_end(reader) && read_entry(reader, &entry)) {
    // Each entry takes at least one byte (its separators), so the loop ends.
    if (++entries > size) std::abort();
    if (entry.value1.size() > MaxKeptText || entry.value6.size() > MaxKeptText) std::abort();
    const ListRecord record = make_record(entry);
    for (char f : {record.value3_set, record.value7_set, record.value9_set})
      if (f != 'Y' && f != 'N') std::abort();
    for (uint8_t z : record.zero)
      if (z != 0) std::abort();
  }
  return 0;
}
