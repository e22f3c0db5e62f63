// The record of a held upload, written by a pass and read by sgtreview.
#include "common/held_record.h"

#include <cstdlib>
#include <vector>

#include "platform/codepage437.h"

namespace {

constexpr int DepthLimit = 32;
constexpr size_t RecordLimit = 4 << 20;

// A small reader of JSON, enough to walk a record: it checks the syntax of
// everything and keeps only the strings and numbers of the "held" object.
struct Reader {
  std::string_view text;
  size_t at = 0;

  void blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  bool take(char c) {
    blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool hex4(uint32_t* value) {
    if (text.size() - at < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at++];
      *value <<= 4;
      if (c >= '0' && c <= '9')
        *value |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        *value |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        *value |= uint32_t(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool string(std::string* out) {
    blanks();
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    out->clear();
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at >= text.size()) return false;
      const char e = text[at++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t unit = 0;
          if (!hex4(&unit)) return false;
          if (unit >= 0xD800 && unit < 0xDC00) {
            uint32_t low = 0;
            if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return false;
            at += 2;
            if (!hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (unit >= 0xDC00 && unit < 0xE000) {
            return false;
          }
          append_utf8(*out, unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool number(std::string* out) {
    blanks();
    const size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    size_t digits = 0;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.' || text[at] == 'e' ||
                                text[at] == 'E' || text[at] == '+' || text[at] == '-')) {
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    *out = std::string(text.substr(start, at - start));
    return true;
  }
  bool word(std::string_view w) {
    blanks();
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }
  // Any value; a scalar's text into *scalar when it is a string or number,
  // an array's strings into *items.
  bool value(int depth, std::string* scalar, std::vector<std::string>* items = nullptr) {
    if (depth > DepthLimit) return false;
    blanks();
    if (at >= text.size()) return false;
    const char c = text[at];
    std::string ignored;
    if (c == '"') return string(scalar ? scalar : &ignored);
    if (c == '{') return object(depth + 1, nullptr);
    if (c == '[') {
      ++at;
      if (take(']')) return true;
      do {
        std::string item;
        if (!value(depth + 1, items ? &item : nullptr)) return false;
        if (items && items->size() < 64) items->push_back(item);
      } while (take(','));
      return take(']');
    }
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return number(scalar ? scalar : &ignored);
  }
  // An object; with facts, the members of the held object are kept there.
  bool object(int depth, HeldFacts* facts) {
    if (depth > DepthLimit || !take('{')) return false;
    if (take('}')) return true;
    do {
      std::string name;
      if (!string(&name) || !take(':')) return false;
      std::string scalar;
      std::vector<std::string> items;
      if (!value(depth, &scalar, facts ? &items : nullptr)) return false;
      if (facts == nullptr) continue;
      if (name == "screen") facts->screen = items;
      if (name == "screen_attributes") facts->screen_attributes = items;
      if (name == "upload_dir") facts->upload_dir = scalar;
      if (name == "upload_name") facts->upload_name = scalar;
      if (name == "held_name") facts->held_name = scalar;
      if (name == "held_in") facts->held_in = scalar;
      if (name == "updesc") facts->updesc = scalar;
      if (name == "device") facts->device = std::strtoull(scalar.c_str(), nullptr, 10);
      if (name == "inode") facts->inode = std::strtoull(scalar.c_str(), nullptr, 10);
      if (name == "time") facts->time = std::strtoll(scalar.c_str(), nullptr, 10);
    } while (take(','));
    return take('}');
  }
  // The top object: every member checked, "held" read into facts.
  bool top(HeldFacts* facts) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string name;
      if (!string(&name) || !take(':')) return false;
      blanks();
      if (name == "held" && at < text.size() && text[at] == '{') {
        if (!object(1, facts)) return false;
      } else if (!value(1, nullptr)) {
        return false;
      }
    } while (take(','));
    if (!take('}')) return false;
    blanks();
    return at == text.size();
  }
};

}  // namespace

std::string held_record_json(const VerdictRecord& record, const HeldFacts& facts) {
  std::string json = verdict_to_json(record);
  // verdict_to_json ends its object with "}" and a line end.
  const size_t close = json.rfind('}');
  if (close == std::string::npos) return json;
  std::string held = ",\n  \"held\": {\"upload_dir\":" + json_string(facts.upload_dir) +
                     ",\"upload_name\":" + json_string(facts.upload_name) +
                     ",\"held_name\":" + json_string(facts.held_name) +
                     ",\"held_in\":" + json_string(facts.held_in) + ",\"device\":\"" +
                     std::to_string(facts.device) + "\",\"inode\":\"" + std::to_string(facts.inode) + "\"" +
                     ",\"time\":" + std::to_string(facts.time) + ",\"updesc\":" + json_string(facts.updesc);
  for (const auto& [member, rows] :
       {std::pair{"screen", &facts.screen}, {"screen_attributes", &facts.screen_attributes}}) {
    held += std::string(",\n    \"") + member + "\": [";
    for (size_t i = 0; i < rows->size(); ++i)
      held += (i ? ",\n      " : "\n      ") + json_string((*rows)[i]);
    held += "]";
  }
  held += "}";
  // Inserted before the line end that precedes the closing brace.
  json.insert(close > 0 && json[close - 1] == '\n' ? close - 1 : close, held);
  return json;
}

bool parse_held_record(std::string_view text, VerdictRecord* record, HeldFacts* facts) {
  *record = VerdictRecord{};
  *facts = HeldFacts{};
  if (text.size() > RecordLimit) return false;
  Reader reader{text};
  if (!reader.top(facts)) return false;
  return verdict_from_json(std::string(text), record) && !record->verdict.empty();
}
