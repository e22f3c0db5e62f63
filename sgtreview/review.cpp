// The reject listing, entry ids and the escaping of outside text.
#include "sgtreview/review.h"

#include "common/text_helpers.h"
#include "platform/codepage437.h"

namespace {

const std::string ReportIndent(31, ' ');
constexpr size_t NameWidth = 12;

std::vector<std::string> listing_lines(std::string_view bytes) {
  const size_t cut = bytes.find('\x1a');
  if (cut != std::string_view::npos) bytes = bytes.substr(0, cut);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A report line's text (after the bar and its blank); false when the line
// is not one.
bool report_text(const std::string& line, std::string* text) {
  if (line.compare(0, ReportIndent.size() + 1, ReportIndent + "|") != 0) return false;
  size_t from = ReportIndent.size() + 1;
  if (from < line.size() && line[from] == ' ') ++from;
  *text = line.substr(from);
  return true;
}

// The name in "(NAME) ..." at the front of a report text.
bool bracketed_name(const std::string& text, std::string* name, std::string* rest) {
  if (text.empty() || text[0] != '(') return false;
  const size_t close = text.find(") ");
  if (close == std::string::npos || close < 2) return false;
  *name = text.substr(1, close - 1);
  *rest = text.substr(close + 2);
  return true;
}

void close_entry(std::vector<ListingEntry>& entries, const std::string& held_name,
                 const std::string& action) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->closed.empty() && upper_case(it->held_name) == upper_case(held_name)) {
      it->closed = action;
      return;
    }
}

bool has_bracket_line(const ListingEntry& entry) {
  std::string name, rest;
  for (const std::string& line : entry.report)
    if (bracketed_name(line, &name, &rest)) return true;
  return false;
}

std::string hex_digits(const std::string& bytes) {
  static const char* const Digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(Digits[c >> 4]);
    out.push_back(Digits[c & 15]);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<ListingEntry> parse_reject_listing(std::string_view bytes) {
  std::vector<ListingEntry> entries;
  ListingEntry* current = nullptr;
  for (const std::string& line : listing_lines(bytes)) {
    std::string text, name, rest;
    const bool is_report = report_text(line, &text);
    if (is_report && bracketed_name(text, &name, &rest) &&
        (rest.starts_with("was released") || rest.starts_with("was deleted"))) {
      close_entry(entries, name, rest.starts_with("was released") ? "released" : "deleted");
      current = nullptr;
      continue;
    }
    if (!line.empty() && line[0] != ' ') {
      // A description's first line: a new entry.
      entries.emplace_back();
      current = &entries.back();
      current->name = trim(line.substr(0, std::min(NameWidth, line.size())));
      current->held_name = current->name;
      current->description.push_back(line);
      continue;
    }
    if (!is_report) {
      if (current != nullptr && !line.empty()) current->description.push_back(line);
      continue;
    }
    const bool opens = bracketed_name(text, &name, &rest);
    if (current == nullptr || (opens && has_bracket_line(*current)) ||
        (opens && current->description.empty() && !current->report.empty())) {
      entries.emplace_back();
      current = &entries.back();
      if (opens) current->name = current->held_name = name;
    }
    if (opens && current->name.empty()) current->name = current->held_name = name;
    if (opens || has_bracket_line(*current)) {
      current->report.push_back(text);
      // "| Held as NAME~1.ZIP: a file named NAME.ZIP was held before."
      if (text.starts_with("Held as ")) {
        const size_t colon = text.find(':', 8);
        if (colon != std::string::npos) current->held_name = text.substr(8, colon - 8);
      }
    } else {
      // A description's further line, "| text".
      current->description.push_back(line);
    }
  }
  return entries;
}

std::string closing_line(const std::string& held_name, const std::string& action, const std::string& reason) {
  std::string one_line;
  for (const char c : reason) one_line.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  return ReportIndent + "| (" + held_name + ") was " + action + " by the sysop: " + one_line + "\r\n";
}

std::string entry_id(char where, const std::string& held_name) {
  return std::string(1, where) + hex_digits(held_name);
}

bool parse_entry_id(std::string_view id, char* where, std::string* held_name) {
  if (id.size() < 3 || id.size() % 2 == 0 || id.size() > 1 + 2 * 255 || (id[0] != 'h' && id[0] != 'v'))
    return false;
  held_name->clear();
  for (size_t i = 1; i < id.size(); i += 2) {
    const int high = hex_value(id[i]), low = hex_value(id[i + 1]);
    if (high < 0 || low < 0) return false;
    held_name->push_back(static_cast<char>(high * 16 + low));
  }
  *where = id[0];
  return plain_entry_name(*held_name);
}

bool plain_entry_name(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

namespace {

// Walks UTF-8, handing each character (U+FFFD for a malformed byte) on.
template <typename Each>
void each_character(std::string_view text, Each each) {
  while (!text.empty()) {
    size_t length = 0;
    int32_t c = utf8_decode(text, &length);
    if (length == 0) length = text.size();  // cut off at the end
    if (c < 0 || length == 0) {
      c = 0xFFFD;
      if (length == 0) length = 1;
    }
    each(static_cast<uint32_t>(c));
    text.remove_prefix(std::min(length, text.size()));
  }
}

}  // namespace

std::string html_escape(std::string_view utf8, bool keep_newlines) {
  std::string out;
  each_character(utf8, [&](uint32_t c) {
    switch (c) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      case '"':
        out += "&quot;";
        return;
      case '\'':
        out += "&#39;";
        return;
      default:
        break;
    }
    if (c == '\n' && keep_newlines)
      out.push_back('\n');
    else if (c < 0x20)
      append_utf8(out, 0x2400 + c);  // the control pictures block
    else if (c == 0x7F)
      append_utf8(out, 0x2421);
    else if (c >= 0x80 && c < 0xA0)
      append_utf8(out, 0xFFFD);
    else
      append_utf8(out, c);
  });
  return out;
}

std::string terminal_safe(std::string_view utf8, bool keep_newlines) {
  std::string out;
  each_character(utf8, [&](uint32_t c) {
    if (c == '\n' && keep_newlines) {
      out.push_back('\n');
    } else if (c < 0x20 || c == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(c == 0x7F ? '?' : c + 0x40));
    } else if (c >= 0x80 && c < 0xA0) {
      static const char* const Digits = "0123456789abcdef";
      out += "\\x";
      out.push_back(Digits[c >> 4]);
      out.push_back(Digits[c & 15]);
    } else {
      append_utf8(out, c);
    }
  });
  return out;
}

bool url_decode(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out->push_back(' ');
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return false;
      out->push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out->push_back(text[i]);
    }
  }
  return true;
}

std::string url_encode(std::string_view text) {
  static const char* const Digits = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(Digits[c >> 4]);
      out.push_back(Digits[c & 15]);
    }
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}
