#include "bridge/protocol.h"

#include <cctype>
#include <cstring>

#include "platform/codepage437.h"

namespace {

// Splits the text into CR LF lines; false when a line ends otherwise (a lone
// CR or LF) or the last line has no end.
bool split_lines(std::string_view text, std::vector<std::string_view>* lines) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t cr = text.find('\r', start);
    // The length test comes before the look at the next byte, so a text ending in a bare CR is
    // refused without reading past its end.
    if (cr == std::string_view::npos || cr + 1 >= text.size() || text[cr + 1] != '\n') return false;
    const std::string_view line = text.substr(start, cr - start);
    // The search stops at CR only, so a lone LF would otherwise be carried inside a line.
    if (line.find('\n') != std::string_view::npos) return false;
    lines->push_back(line);
    start = cr + 2;
  }
  return true;
}

// The cast matters because isxdigit is undefined for negative values, which a signed char gives
// for bytes above 7Fh.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Call only after is_hex has accepted the character; nothing is checked here. Either case works:
// 'f' becomes 'F', which is 5 past 'A', so 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::toupper(static_cast<unsigned char>(c)) - 'A') + 10;
}

// The value after "KEY " on the line, or false when the line is another key.
bool take(std::string_view line, std::string_view key, std::string_view* value) {
  // The blank after the key is required but the value may be empty, so callers test the value's
  // length before indexing it.
  if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ')
    return false;
  *value = line.substr(key.size() + 1);
  return true;
}

// A DOS directory as interrupt 21h function 47h gives it behind a "\": 8.3
// components of the characters DOS allows in names, no "." or "..".
bool dos_directory_ok(std::string_view directory) {
  // The limit of 64 counts the leading backslash.
  if (directory.empty() || directory[0] != '\\' || directory.size() > 64) return false;
  if (directory.size() == 1) return true;
  size_t start = 1;
  // The bound is inclusive so that a trailing backslash is caught: in "\PCB\" the last start is 5,
  // equal to the size, and the empty part found there is refused. For "\PCB" the start moves to 5,
  // past the size of 4, and the loop ends.
  while (start <= directory.size()) {
    size_t end = directory.find('\\', start);
    if (end == std::string_view::npos) end = directory.size();
    const std::string_view part = directory.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    const size_t dot = part.find('.');
    const size_t stem = dot == std::string_view::npos ? part.size() : dot;
    // A stem of zero length is a name that begins with its dot, such as ".CFG".
    if (stem == 0 || stem > 8) return false;
    if (dot != std::string_view::npos &&
        (part.size() - dot - 1 > 3 || part.find('.', dot + 1) != std::string_view::npos))
      return false;
    for (char c : part) {
      const unsigned char u = static_cast<unsigned char>(c);
      // Compared as unsigned, control characters and the blank are refused while code page
      // characters from 80h up pass.
      if (u < 0x21 || std::string_view("\"*+,/:;<=>?[]|\\").find(c) != std::string_view::npos) return false;
    }
    start = end + 1;
  }
  return true;
}

// The extended keys (character 00h, or E0h for the grey keys of an enhanced
// keyboard) a terminal has a sequence for, by scan code, as xterm sends them;
// the platform's keyboard reads each back as the same key (a test holds the
// two together over every key).
struct TerminalKey {
  uint8_t scan;
  const char* sequence;
};
constexpr TerminalKey TerminalKeys[] = {
    {0x3B, "\x1bOP"},    // F1
    {0x3C, "\x1bOQ"},    // F2
    {0x3D, "\x1bOR"},    // F3
    {0x3E, "\x1bOS"},    // F4
    {0x3F, "\x1b[15~"},  // F5
    {0x40, "\x1b[17~"},  // F6
    {0x41, "\x1b[18~"},  // F7
    {0x42, "\x1b[19~"},  // F8
    {0x43, "\x1b[20~"},  // F9
    {0x44, "\x1b[21~"},  // F10
    {0x85, "\x1b[23~"},  // F11
    {0x86, "\x1b[24~"},  // F12
    {0x48, "\x1b[A"},    // Up
    {0x50, "\x1b[B"},    // Down
    {0x4D, "\x1b[C"},    // Right
    {0x4B, "\x1b[D"},    // Left
    {0x47, "\x1b[H"},    // Home
    {0x4F, "\x1b[F"},    // End
    {0x49, "\x1b[5~"},   // PgUp
    {0x51, "\x1b[6~"},   // PgDn
    {0x52, "\x1b[2~"},   // Ins
    {0x53, "\x1b[3~"},   // Del
    {0x0F, "\x1b[Z"},    // Shift+Tab
};

// The shortest path accepted is a drive root such as "C:\"; everything from the backslash on
// follows the directory rules.
bool dos_path_ok(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         dos_directory_ok(path.substr(2));
}

}  // namespace

std::string parse_request(std::string_view text, SpoolRequest* request) {
  if (text.size() > MaxRequestBytes) return "the request is too long";
  const std::string first_line = std::string(RequestMagic) + "\r\n";
  if (text.substr(0, first_line.size()) != first_line) return "the request is not a SIFTGATE.COM request";
  std::vector<std::string_view> lines;
  if (!split_lines(text, &lines)) return "the request is not complete (a line without its end)";
  if (lines.empty() || lines[0] != RequestMagic) return "the request is not a SIFTGATE.COM request";
  if (lines.back() != RequestEnd) return "the request is not complete (no END line)";
  if (lines.size() != 8) return "the request has " + std::to_string(lines.size()) + " lines, not 8";

  SpoolRequest r;
  std::string_view v;
  if (!take(lines[1], RequestDriveKey, &v) || v.size() != 1 ||
      !std::isalpha(static_cast<unsigned char>(v[0])))
    return "the request names no current drive";
  r.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  if (!take(lines[2], RequestDirectoryKey, &v) || !dos_directory_ok(v))
    return "the request's current directory is not a DOS directory";
  r.directory = std::string(v);
  if (!take(lines[3], RequestPortKey, &v) || v.size() != 6 || v[0] < '0' || v[0] > '4' || v[1] != ' ' ||
      !is_hex(v[2]) || !is_hex(v[3]) || !is_hex(v[4]) || !is_hex(v[5]))
    return "the request names no COM port";
  r.port = v[0] - '0';
  if (!take(lines[4], RequestVideoKey, &v) || v.size() != 2 || !is_hex(v[0]) || !is_hex(v[1]))
    return "the request names no video mode";
  r.video_mode = hex_value(v[0]) << 4 | hex_value(v[1]);
  if (!take(lines[5], RequestSpoolKey, &v) || !dos_path_ok(v)) return "the request names no spool directory";
  r.spool = std::string(v);
  const std::string_view tail_key = RequestTailKey;
  if (lines[6].substr(0, tail_key.size()) != tail_key) return "the request has no command tail";
  v = lines[6].substr(tail_key.size());
  if (v.size() > MaxTailBytes) return "the request's command tail is longer than DOS allows";
  for (char c : v)
    if (c == '\0') return "the request's command tail holds a NUL";
  r.tail = std::string(v);
  *request = r;
  return "";
}

bool spool_name_has_id(std::string_view name, std::string_view extension, std::string* id) {
  if (name.size() != IdDigits + extension.size()) return false;
  for (size_t i = 0; i < IdDigits; ++i)
    if (!is_hex(name[i])) return false;
  for (size_t i = 0; i < extension.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[IdDigits + i])) !=
        std::toupper(static_cast<unsigned char>(extension[i])))
      return false;
  *id = std::string(name.substr(0, IdDigits));
  return true;
}

// Consecutive blanks yield empty words, which preserve the spacing: " A  B" gives "A", "" and "B",
// and joining them restores both blanks. An empty tail gives no words, but a single blank gives
// one empty word.
std::vector<std::string> tail_arguments(std::string_view tail) {
  std::vector<std::string> words;
  if (tail.empty()) return words;
  if (tail[0] == ' ') tail.remove_prefix(1);
  size_t start = 0;
  while (true) {
    const size_t blank = tail.find(' ', start);
    if (blank == std::string_view::npos) {
      words.emplace_back(tail.substr(start));
      break;
    }
    words.emplace_back(tail.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

// A word ends at a blank or a semicolon, and the semicolon is not skipped. With "A;B C" the second
// round therefore starts on the semicolon, finds an empty word, and the result is "-".
std::string tail_upload(std::string_view tail) {
  size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    const size_t start = i;
    while (i < tail.size() && tail[i] != ' ' && tail[i] != ';') ++i;
    if (word == 1 && i > start) return std::string(tail.substr(start, i - start));
  }
  return "-";
}

bool tail_is_check(std::string_view tail) {
  while (!tail.empty() && (tail.front() == ' ' || tail.front() == '\t')) tail.remove_prefix(1);
  while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.remove_suffix(1);
  // Blanks around the option are already gone, so any further word makes the length differ and the
  // tail counts as an ordinary pass.
  if (tail.size() != 6) return false;
  std::string upper;
  for (char c : tail) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "/CHECK";
}

std::string liveness_text(uint32_t counter) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string text = "SGTLIVE ";
  for (int shift = 28; shift >= 0; shift -= 4) text += Digits[(counter >> shift) & 0xF];
  return text + "\r\n";
}

std::string format_answer(const SpoolAnswer& answer) {
  std::string text = std::string(AnswerMagic) + "\r\n" + AnswerExitKey + " " +
                     std::to_string(answer.exit_code & 0xFF) + "\r\n" + AnswerFailKey + " ";
  text += answer.write_fail_file ? "1\r\n" : "0\r\n";
  for (const std::string& line : answer.lines) text += line + "\r\n";
  return text;
}

std::string format_screen(const uint8_t* cells, int cursor_row, int cursor_column) {
  ScreenFrame frame;
  std::memcpy(frame.cells, cells, sizeof frame.cells);
  frame.cursor_row = static_cast<uint8_t>(cursor_row);
  frame.cursor_column = static_cast<uint8_t>(cursor_column);
  return std::string(reinterpret_cast<const char*>(&frame), sizeof frame);
}

// The dump holds 25 text rows, a "--" line, then 25 rows of 160 hex digits. Characters go to the
// even offsets and attributes to the odd ones: row 1, column 2 uses offsets 164 and 165.
bool screen_from_dump(std::string_view dump, std::string* cells) {
  std::string out(ScreenBytes, '\0');
  size_t at = 0;
  for (int row = 0; row < 25; ++row) {
    const size_t end = dump.find('\n', at);
    if (end == std::string_view::npos) return false;
    // The width is checked after conversion, since a UTF-8 row can take more than 80 bytes for its
    // 80 characters.
    const std::string line = utf8_to_cp437(dump.substr(at, end - at));
    if (line.size() != 80) return false;
    for (int column = 0; column < 80; ++column) out[size_t((row * 80 + column) * 2)] = line[size_t(column)];
    at = end + 1;
  }
  if (dump.substr(at, 3) != "--\n") return false;
  at += 3;
  for (int row = 0; row < 25; ++row) {
    // One attribute row is 160 digits and a line feed; checking all 161 bytes first keeps the
    // indexing below in range.
    if (at + 161 > dump.size() || dump[at + 160] != '\n') return false;
    for (int column = 0; column < 80; ++column) {
      const char hi = dump[at + size_t(column) * 2], lo = dump[at + size_t(column) * 2 + 1];
      if (!is_hex(hi) || !is_hex(lo)) return false;
      out[size_t((row * 80 + column) * 2 + 1)] = static_cast<char>(hex_value(hi) << 4 | hex_value(lo));
    }
    at += 161;
  }
  *cells = out;
  return true;
}

std::string keys_to_terminal(std::string_view pairs) {
  std::string out;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const uint8_t character = static_cast<uint8_t>(pairs[i]);
    const uint8_t scan = static_cast<uint8_t>(pairs[i + 1]);
    if (character != 0x00 && !(character == 0xE0 && scan != 0)) {
      if (character < 0x80)
        out += static_cast<char>(character);
      else
        append_utf8(out, cp437_to_unicode(character));
      continue;
    }
    for (const TerminalKey& k : TerminalKeys)
      if (k.scan == scan) {
        out += k.sequence;
        break;
      }
  }
  return out;
}
