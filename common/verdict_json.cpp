// The verdict record as JSON, both ways. The reader takes only what the
// writer writes (objects, arrays, strings, numbers, null, true, false) and is
// bounded by its input: nothing recurses deeper than the record's own arrays.
#include "common/verdict_json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_files.h"
#include "platform/host_outputs.h"

namespace {

// Length of the well-formed UTF-8 character at text[i], 0 when malformed.
size_t utf8_length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (length == 2 && c < 0xC2) return 0;
  if (length == 3 && c == 0xE0 && byte(i + 1) < 0xA0) return 0;
  if (length == 3 && c == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogates
  if (length == 4 && (c > 0xF4 || (c == 0xF0 && byte(i + 1) < 0x90) || (c == 0xF4 && byte(i + 1) >= 0x90)))
    return 0;
  return length;
}

void put_text(std::string& out, const char* name, const std::string& value, bool null_when_empty) {
  out += "  \"";
  out += name;
  out += "\": ";
  out += null_when_empty && value.empty() ? std::string("null") : json_string(value);
  out += ",\n";
}

bool is_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// A host name need not be UTF-8 (caf\xe9.zip from a Latin-1 client): JSON can
// only carry it with U+FFFD in place of such bytes, so the exact bytes go
// beside it as lower-case hexadecimal, two digits a byte.
void put_bytes_when_not_utf8(std::string& out, const char* name, const std::string& value) {
  if (is_utf8(value)) return;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : value) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  put_text(out, name, hex, false);
}

bool bytes_of_hex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  *bytes = out;
  return true;
}

void put_lines(std::string& out, const char* name, const std::vector<std::string>& lines) {
  out += "  \"";
  out += name;
  out += "\": [";
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? ", " : "") + json_string(lines[i]);
  out += "],\n";
}

// A small reader over the text.
struct Reader {
  const std::string& text;
  size_t at = 0;

  void blanks() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0') ++at;
  }
  bool take(char c) {
    blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    blanks();
    const size_t n = std::strlen(w);
    if (text.compare(at, n, w) != 0) return false;
    at += n;
    return true;
  }
  int hex4() {
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[at++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= c - '0';
      else if (c >= 'a' && c <= 'f')
        value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        value |= c - 'A' + 10;
      else
        return -1;
    }
    return value;
  }
  bool string(std::string* out) {
    if (!take('"')) return false;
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
        case '\\':
        case '/':
          out->push_back(e);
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
          int code = hex4();
          if (code < 0) return false;
          if (code >= 0xD800 && code < 0xDC00 && at + 6 <= text.size() && text[at] == '\\' &&
              text[at + 1] == 'u') {
            at += 2;
            const int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
          }
          const uint32_t u = static_cast<uint32_t>(code);
          if (u < 0x80) {
            out->push_back(static_cast<char>(u));
          } else if (u < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (u >> 6)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
          } else if (u < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (u >> 12)));
            out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xF0 | (u >> 18)));
            out->push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
          }
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool number(double* out) {
    blanks();
    const size_t start = at;
    while (at < text.size() && std::strchr("+-0123456789.eE", text[at]) != nullptr && text[at] != '\0') ++at;
    if (at == start) return false;
    const std::string digits = text.substr(start, at - start);
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // JSON has no infinities; a count or a time beyond 2^53 is not one. A
    // refused number leaves *out as it was, so that no caller converts it.
    if (end != digits.c_str() + digits.size() || !(value > -9e15 && value < 9e15)) return false;
    *out = value;
    return true;
  }
  // A text member: a string or null (empty).
  bool text_value(std::string* out) {
    if (word("null")) {
      out->clear();
      return true;
    }
    return string(out);
  }
  bool lines(std::vector<std::string>* out) {
    out->clear();
    if (word("null")) return true;
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      std::string line;
      if (!string(&line)) return false;
      out->push_back(line);
    } while (take(','));
    return take(']');
  }
  // Any value, for members the record does not know; depth-bounded.
  bool skip(int depth) {
    if (depth > 16) return false;
    std::string ignored;
    double number_value = 0;
    blanks();
    if (at >= text.size()) return false;
    if (text[at] == '"') return string(&ignored);
    if (word("null") || word("true") || word("false")) return true;
    if (take('[')) {
      if (take(']')) return true;
      do {
        if (!skip(depth + 1)) return false;
      } while (take(','));
      return take(']');
    }
    if (take('{')) {
      if (take('}')) return true;
      do {
        if (!string(&ignored) || !take(':') || !skip(depth + 1)) return false;
      } while (take(','));
      return take('}');
    }
    return number(&number_value);
  }
};

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = utf8_length(text, i);
    if (length == 0) {
      out += "\xef\xbf\xbd";  // U+FFFD, as a reader gives it back
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out + "\"";
}

const char* verdict_of_reason(const std::string& word) {
  Reason reason = Reason::None;
  return reason_of_word(word, &reason) ? verdict_word(verdict_of(reason)) : verdict_word(Verdict::Error);
}

void put_reason(VerdictRecord& r, Reason reason) {
  r.reason = reason_word(reason);
  r.verdict = verdict_word(verdict_of(reason));
}

bool record_is(const VerdictRecord& r, Verdict verdict) { return r.verdict == verdict_word(verdict); }

std::string verdict_to_json(const VerdictRecord& r) {
  std::string out = "{\n";
  put_text(out, "verdict", r.verdict, false);
  put_text(out, "reason", r.reason, true);
  put_text(out, "signature", r.signature, true);
  put_text(out, "path", r.path, true);
  put_text(out, "name", r.name, true);
  put_bytes_when_not_utf8(out, "path_bytes", r.path);
  put_bytes_when_not_utf8(out, "name_bytes", r.name);
  put_lines(out, "description", r.description);
  put_lines(out, "report", r.report);
  out += "  \"files\": " + (r.files < 0 ? std::string("null") : std::to_string(r.files)) + ",\n";
  put_text(out, "newest", r.newest, true);
  put_text(out, "oldest", r.oldest, true);
  put_text(out, "resolution", r.resolution, true);
  if (!r.program.empty()) put_text(out, "program", r.program, false);
  if (!r.node.empty()) put_text(out, "node", r.node, false);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds < 0 ? 0.0 : r.seconds);
  out += "  \"seconds\": ";
  out += seconds;
  out += "\n}\n";
  return out;
}

bool verdict_from_json(const std::string& text, VerdictRecord* record) {
  Reader in{text};
  VerdictRecord r;
  std::string path_bytes, name_bytes;
  bool has_path_bytes = false, has_name_bytes = false;
  if (!in.take('{')) return false;
  if (!in.take('}')) {
    do {
      std::string key;
      if (!in.string(&key) || !in.take(':')) return false;
      bool ok = true;
      if (key == "verdict")
        ok = in.text_value(&r.verdict);
      else if (key == "reason")
        ok = in.text_value(&r.reason);
      else if (key == "signature")
        ok = in.text_value(&r.signature);
      else if (key == "path")
        ok = in.text_value(&r.path);
      else if (key == "name")
        ok = in.text_value(&r.name);
      else if (key == "path_bytes" || key == "name_bytes") {
        std::string hex;
        ok = in.text_value(&hex) && bytes_of_hex(hex, key == "path_bytes" ? &path_bytes : &name_bytes);
        (key == "path_bytes" ? has_path_bytes : has_name_bytes) = true;
      } else if (key == "newest")
        ok = in.text_value(&r.newest);
      else if (key == "oldest")
        ok = in.text_value(&r.oldest);
      else if (key == "resolution")
        ok = in.text_value(&r.resolution);
      else if (key == "program")
        ok = in.text_value(&r.program);
      else if (key == "node")
        ok = in.text_value(&r.node);
      else if (key == "description")
        ok = in.lines(&r.description);
      else if (key == "report")
        ok = in.lines(&r.report);
      else if (key == "files" || key == "seconds") {
        double value = 0;
        if (in.word("null"))
          value = -1;
        else
          ok = in.number(&value);
        if (key == "files")
          r.files = value < 0 ? -1 : static_cast<int64_t>(value);
        else
          r.seconds = value;
      } else {
        ok = in.skip(0);
      }
      if (!ok) return false;
    } while (in.take(','));
    if (!in.take('}')) return false;
  }
  in.blanks();
  if (in.at != text.size()) return false;
  // The exact bytes stand for the name whose text had to replace some.
  if (has_path_bytes) r.path = path_bytes;
  if (has_name_bytes) r.name = name_bytes;
  *record = r;
  return true;
}

namespace {

std::string log_value(const std::string& value) {
  if (value.empty()) return "-";
  bool plain = true;
  for (const unsigned char c : value)
    if (c <= ' ' || c == '"' || c == '\\' || c == '=' || c == 0x7F) plain = false;
  if (plain) return value;
  std::string out = "\"";
  for (const unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The operator's word for the record: its reason's, when the verdict is the
// one that reason gives.
const char* operator_word(const VerdictRecord& r) {
  Reason reason = Reason::None;
  Verdict verdict = Verdict::Error;
  if (reason_of_word(r.reason, &reason) && verdict_of_word(r.verdict, &verdict) &&
      verdict_of(reason) == verdict)
    return reason_row(reason).log_word;
  return reason_row(verdict == Verdict::NotRun ? Reason::Usage : Reason::Stopped).log_word;
}

}  // namespace

std::string verdict_log_line(const VerdictRecord& r, const std::string& upload, int64_t wall_seconds) {
  const HostLocalTime t = host_local_time(wall_seconds);
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds < 0 ? 0.0 : r.seconds);
  return std::string("time=") + when + " node=" + log_value(r.node) + " upload=" + log_value(upload) +
         " verdict=" + log_value(operator_word(r)) + " reason=" + log_value(r.reason) +
         " virus=" + log_value(r.signature) + " to=" + log_value(r.path) + " name=" + log_value(r.name) +
         " seconds=" + seconds;
}

bool write_verdict_log(const std::string& setting, const std::string& identity, const std::string& line) {
  if (setting.empty()) return true;
  if (setting == "syslog") {
    host_syslog_line(identity, line, false);
    return true;
  }
  return host_append_log_line(setting, line);
}
