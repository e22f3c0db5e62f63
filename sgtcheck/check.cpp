// The pieces of an sgtcheck run that need no host: options, names, the
// description's layouts, the node record, the exit status.
#include "sgtcheck/check.h"

#include <cstring>

#include "platform/codepage437.h"
#include "platform/dos_names.h"

namespace {

bool dos_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool all_dos(const std::string& text) {
  for (const char c : text)
    if (c == '\0' || !dos_character(c)) return false;
  return true;
}

// Where the extension starts (the last dot, not a leading one), or npos.
size_t extension_dot(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

bool has_lower(const std::string& text) {
  for (const char c : text)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

bool well_formed_utf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t length = 0;
    const int32_t c = utf8_decode(std::string_view(bytes).substr(i), &length);
    if (c < 0 || length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool parse_board_name(const std::string& name, BoardProfile* board) {
  static const struct {
    const char* name;
    BoardProfile board;
  } Boards[] = {{"generic", BoardProfile::Generic},
                {"synchronet", BoardProfile::Synchronet},
                {"mystic", BoardProfile::Mystic},
                {"wwiv", BoardProfile::Wwiv},
                {"maximus", BoardProfile::Maximus}};
  for (const auto& b : Boards)
    if (name == b.name) {
      *board = b.board;
      return true;
    }
  return false;
}

const char* board_name(BoardProfile board) {
  switch (board) {
    case BoardProfile::Synchronet:
      return "synchronet";
    case BoardProfile::Mystic:
      return "mystic";
    case BoardProfile::Wwiv:
      return "wwiv";
    case BoardProfile::Maximus:
      return "maximus";
    case BoardProfile::Generic:
      break;
  }
  return "generic";
}

BoardProfile board_from_environment(bool have_sbbsctrl, bool have_sbbsnode) {
  return have_sbbsctrl && have_sbbsnode ? BoardProfile::Synchronet : BoardProfile::Generic;
}

bool board_deletes_on_failure(BoardProfile board) { return board == BoardProfile::Synchronet; }

bool board_reads_only_presence(BoardProfile board) {
  return board == BoardProfile::Wwiv || board == BoardProfile::Maximus;
}

int status_of_verdict(const VerdictRecord& r) {
  Reason reason = Reason::None;
  Verdict verdict = Verdict::Error;
  if (!reason_of_word(r.reason, &reason) || !verdict_of_word(r.verdict, &verdict) ||
      verdict_of(reason) != verdict)
    return StatusError;
  return reason_row(reason).status;
}

bool parse_check_options(const std::vector<std::string>& words, CheckOptions* o, std::string* error) {
  bool options_end = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const auto value = [&](std::string* into) {
      const size_t equals = w.find('=');
      if (equals != std::string::npos) {
        *into = w.substr(equals + 1);
      } else if (i + 1 < words.size()) {
        *into = words[++i];
      } else {
        *error = w + " needs a value";
        return false;
      }
      if (into->empty()) {
        *error = w.substr(0, equals) + " needs a value";
        return false;
      }
      return true;
    };
    const auto named = [&](const char* option) {
      const size_t n = std::strlen(option);
      return w == option || (w.compare(0, n, option) == 0 && w.size() > n && w[n] == '=');
    };
    if (options_end || w.empty() || w[0] != '-' || w == "-") {
      o->words.push_back(w);
      continue;
    }
    if (w == "--") {
      options_end = true;
    } else if (named("--config")) {
      if (!value(&o->config)) return false;
    } else if (named("--json")) {
      if (!value(&o->json)) return false;
    } else if (named("--description-file")) {
      if (!value(&o->description_file)) return false;
    } else if (named("--caller")) {
      if (!value(&o->caller)) return false;
    } else if (named("--db")) {
      if (!value(&o->db)) return false;
    } else if (named("--board")) {
      std::string board;
      if (!value(&board)) return false;
      if (!parse_board_name(board, &o->board)) {
        *error = "unknown board " + board + " (synchronet, mystic, wwiv, maximus or generic)";
        return false;
      }
    } else if (w == "--screen") {
      o->screen = true;
    } else if (w == "--help") {
      o->help = true;
    } else if (w == "--version") {
      o->version = true;
    } else {
      *error = "unknown option " + w;
      return false;
    }
  }
  if (o->help || o->version) return true;
  const std::vector<std::string>& u = o->words;
  if (u.empty()) {
    *error = "no upload named";
    return false;
  }
  for (const std::string& word : u)
    if (word.empty()) {
      *error = "the upload's path is empty";
      return false;
    }
  switch (o->board) {
    case BoardProfile::Synchronet:
      // %F leaves a path with blanks bare, and Synchronet splits the line
      // into words at blanks (no shell): the words are the path again. The
      // name itself is then taken from sbbsfile.nam.
      o->upload = u[0];
      for (size_t i = 1; i < u.size(); ++i) o->upload += " " + u[i];
      return true;
    case BoardProfile::Wwiv:
      if (u.size() != 2) {
        *error = "WWIV's UPLOAD_CMD gives the directory and the name (%2 %3), not " +
                 std::to_string(u.size()) + (u.size() == 1 ? " word" : " words");
        return false;
      }
      o->upload = (u[0].back() == '/' ? u[0] : u[0] + "/") + u[1];
      return true;
    case BoardProfile::Maximus: {
      if (u.size() < 3 || u.size() > 5) {
        *error = "Maximus gives the path, the stem and the extension (and its directory and task), not " +
                 std::to_string(u.size()) + (u.size() == 1 ? " word" : " words");
        return false;
      }
      const std::string extension = u[2] == "." ? "" : (u[2][0] == '.' ? u[2] : "." + u[2]);
      o->upload = (u[0].back() == '/' ? u[0] : u[0] + "/") + u[1] + extension;
      return true;
    }
    case BoardProfile::Generic:
    case BoardProfile::Mystic:
      break;
  }
  if (u.size() > 1) {
    *error = "only one upload can be tested at a time (" + u[0] + ", " + u[1] + ")";
    return false;
  }
  o->upload = u[0];
  return true;
}

bool is_dos_name(const std::string& name) {
  // A device's name (NUL.ZIP, COM1, CLOCK$) is the device in every DOS
  // directory, never the file: such an upload needs an alias.
  if (!dos_device_named(name).empty()) return false;
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || !all_dos(base)) return false;
  if (!dos_device_named(name).empty()) return false;
  if (dot == std::string::npos) return true;
  return !extension.empty() && extension.size() <= 3 && all_dos(extension);
}

std::string alias_extension(const std::string& host_name) {
  const size_t dot = extension_dot(host_name);
  if (dot == std::string::npos) return "";
  std::string extension;
  for (size_t i = dot + 1; i < host_name.size() && extension.size() < 3; ++i) {
    char c = host_name[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    extension.push_back(dos_character(c) ? c : '_');
  }
  return extension;
}

std::string alias_name(const std::string& prefix, const std::string& host_name) {
  const std::string extension = alias_extension(host_name);
  return extension.empty() ? prefix : prefix + "." + extension;
}

std::string given_back_name(const std::string& own_name, const std::string& dos_name) {
  const std::string old_extension = alias_extension(own_name);
  const size_t dos_dot = extension_dot(dos_name);
  const std::string new_extension = dos_dot == std::string::npos ? "" : dos_name.substr(dos_dot + 1);
  if (new_extension == old_extension) return own_name;
  const size_t own_dot = extension_dot(own_name);
  const std::string stem = own_dot == std::string::npos ? own_name : own_name.substr(0, own_dot);
  const std::string own_extension = own_dot == std::string::npos ? "" : own_name.substr(own_dot + 1);
  std::string extension = new_extension;
  if (has_lower(own_extension) || (own_extension.empty() && has_lower(stem)))
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return extension.empty() ? stem : stem + "." + extension;
}

DescriptionText read_description(const std::string& bytes, bool cp437_only) {
  DescriptionText text;
  text.utf8 = !cp437_only && well_formed_utf8(bytes);
  text.crlf = bytes.find("\r\n") != std::string::npos;
  std::string line;
  const auto finish = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(text.utf8 ? utf8_to_cp437(line) : line);
    line.clear();
  };
  for (const char c : bytes) {
    if (c == '\n')
      finish();
    else
      line.push_back(c);
  }
  if (!line.empty()) finish();
  // Control bytes other than a tab would reach UPDESC's layout as they are.
  for (std::string& l : text.lines)
    for (char& c : l)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  while (!text.lines.empty() && text.lines.back().empty()) text.lines.pop_back();
  return text;
}

std::string write_description(const DescriptionText& text, const std::vector<std::string>& utf8_lines) {
  std::string out;
  for (const std::string& line : utf8_lines) {
    out += text.utf8 ? line : utf8_to_cp437(line);
    out += text.crlf ? "\r\n" : "\n";
  }
  return out;
}

std::string updesc_text(const std::string& dos_name, const std::string& date,
                        const std::vector<std::string>& lines) {
  std::string first = dos_name.substr(0, 12);
  first.resize(12, ' ');
  first += std::string(2 + 7 + 2, ' ') + date.substr(0, 8);
  first.resize(33, ' ');
  std::string out = first + (lines.empty() ? std::string() : lines[0]) + "\r\n";
  for (size_t i = 1; i < lines.size(); ++i) out += std::string(31, ' ') + "| " + lines[i] + "\r\n";
  return out;
}

std::string node_record_for(const std::string& caller, bool remote) {
  std::string record(145, ' ');
  record[11] = 'Y';
  const std::string connect = remote ? "38400" : "Local";
  record.replace(18, connect.size(), connect);
  std::string name = utf8_to_cp437(caller);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  const std::string full = name.substr(0, 25);
  const std::string first = name.substr(0, std::min<size_t>(15, name.find(' ')));
  record.replace(84, full.size(), full);
  record.replace(25, first.size(), first);
  record[125] = '1';
  record[128] = '\0';  // ANSI not known: the terminal is asked
  return record;
}

std::string synchronet_description_line(const std::vector<std::string>& finished_utf8,
                                        const std::vector<std::string>& caller_cp437) {
  const auto shaped = [](std::string line) {
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return std::string();
    line = line.substr(start, SynchronetDescriptionWidth);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  };
  for (const std::string& line : finished_utf8)
    if (const std::string text = shaped(utf8_to_cp437(line)); !text.empty()) return text;
  for (const std::string& line : caller_cp437)
    if (const std::string text = shaped(line); !text.empty()) return text;
  return "";
}

std::string first_line(const std::string& bytes) {
  std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
  const size_t end = line.find_last_not_of(" \t");
  line.erase(end == std::string::npos ? 0 : end + 1);
  return line;
}

namespace {

// A value on one line: backslash and line feed escaped (a host name may
// hold either).
std::string escaped(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

bool unescaped(const std::string& value, std::string* out) {
  out->clear();
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out->push_back(value[i]);
      continue;
    }
    if (++i == value.size()) return false;
    if (value[i] == '\\')
      out->push_back('\\');
    else if (value[i] == 'n')
      out->push_back('\n');
    else
      return false;
  }
  return true;
}

}  // namespace

std::string run_record_text(const RunRecord& r) {
  return "pid=" + std::to_string(r.pid) + "\nidentity=" + escaped(r.identity) +
         "\nupload=" + escaped(r.upload) + "\nparked=" + escaped(r.parked) +
         "\nown_parking=" + (r.own_parking ? "1" : "0") + "\nend\n";
}

bool parse_run_record(const std::string& text, RunRecord* r) {
  *r = RunRecord{};
  bool pid = false, identity = false, upload = false, parked = false, own = false, end = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t newline = text.find('\n', at);
    if (newline == std::string::npos) return false;  // cut short
    const std::string line = text.substr(at, newline - at);
    at = newline + 1;
    if (line == "end") {
      end = true;
      break;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals);
    std::string value;
    if (!unescaped(line.substr(equals + 1), &value)) return false;
    if (key == "pid") {
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
      r->pid = std::stol(value);
      pid = r->pid > 0;
    } else if (key == "identity") {
      r->identity = value;
      identity = !value.empty();
    } else if (key == "upload") {
      r->upload = value;
      upload = !value.empty();
    } else if (key == "parked") {
      r->parked = value;
      parked = !value.empty();
    } else if (key == "own_parking") {
      r->own_parking = value == "1";
      own = value == "1" || value == "0";
    }
  }
  return pid && identity && upload && parked && own && end;
}

std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  const size_t dot = extension_dot(name);
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  return stem + "~" + std::to_string(n) + extension;
}
