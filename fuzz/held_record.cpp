// sgtreview's readers of outside input on arbitrary bytes: the record beside
// a held upload (anyone who can write the holding directory writes it) and
// the reject listing. Neither crashes; a record read writes out as one that
// reads back the same; an id made of any name reads back to that name.
#include "common/held_record.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sgtreview/review.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VerdictRecord record;
  HeldFacts facts;
  if (parse_held_record(text, &record, &facts)) {
    VerdictRecord again;
    HeldFacts facts_again;
    if (!parse_held_record(held_record_json(record, facts), &again, &facts_again)) std::abort();
    if (verdict_to_json(again) != verdict_to_json(record) || facts_again.inode != facts.inode) std::abort();
  }
  for (const ListingEntry& entry : parse_reject_listing(text))
    if (entry.name.find('\n') != std::string::npos) std::abort();
  char where = 0;
  std::string name;
  if (plain_entry_name(text) && (!parse_entry_id(entry_id('h', text), &where, &name) || name != text))
    std::abort();
  if (html_escape(text).find_first_of("<>\"'\x1b") != std::string::npos) std::abort();
  if (terminal_safe(text).find('\x1b') != std::string::npos) std::abort();
  return 0;
}
