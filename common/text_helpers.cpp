// Text helpers shared by the three programs: byte strings in code page 437,
// only a-z and A-Z change case.
#include "common/text_helpers.h"

namespace {

bool is_blank(char c) { return c == ' '; }

}  // namespace

int last_position(const std::string& text, const std::string& pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  for (size_t start = text.size() - pattern.size() + 1; start-- > 0;) {
    size_t i = 0;
    while (i < pattern.size() && (pattern[i] == '?' || pattern[i] == text[start + i])) ++i;
    if (i == pattern.size()) return int(start + 1);
  }
  return 0;
}

std::string capitalise_words(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || is_blank(out[i - 1])) out[i] = upper_case_letter(out[i]);
  }
  return out;
}

// The arithmetic is unsigned so that long digit strings wrap as the 32-bit
// signed value would instead of overflowing.
void number_reader_feed(NumberReader& r, char c) {
  switch (r.stage) {
    case NumberReader::Blanks:
      if (is_blank(c)) return;
      if (c == '&') {
        r.stage = NumberReader::AfterAmpersand;
        return;
      }
      r.stage = NumberReader::Sign;
      if (c == '-' || c == '+') {
        r.negative = c == '-';
        r.stage = NumberReader::Decimal;
        return;
      }
      [[fallthrough]];
    case NumberReader::Sign:
    case NumberReader::Decimal:
      r.stage = NumberReader::Decimal;
      if (c >= '0' && c <= '9') {
        r.value = r.value * 10 + uint32_t(c - '0');
      } else {
        r.stage = NumberReader::Done;
      }
      return;
    case NumberReader::AfterAmpersand:
      // "&H1F": the letter after "&" names the base; the digits start after it.
      r.stage = NumberReader::Hexadecimal;
      return;
    case NumberReader::Hexadecimal: {
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = uint32_t(c - '0');
      else if (c >= 'A' && c <= 'F')
        digit = uint32_t(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f')
        digit = uint32_t(c - 'a' + 10);
      else {
        r.stage = NumberReader::Done;
        return;
      }
      r.value = r.value * 16 + digit;
      return;
    }
    case NumberReader::Done:
      return;
  }
}

int32_t number_reader_value(const NumberReader& r) { return int32_t(r.negative ? 0u - r.value : r.value); }

int32_t parse_number(const std::string& text) {
  NumberReader reader;
  for (char c : text) {
    number_reader_feed(reader, c);
    if (reader.stage == NumberReader::Done) break;
  }
  return number_reader_value(reader);
}

char upper_case_letter(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upper_case(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = upper_case_letter(c);
  return out;
}

std::string lower_case(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string trim_right(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && is_blank(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string trim(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  return trim_right(text.substr(start));
}
