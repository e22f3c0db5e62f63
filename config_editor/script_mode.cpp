// sgtcfg --print and --set.
#include "config_editor/script_mode.h"

#include <cstdio>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "config_editor/config_file.h"
#include "config_editor/field_table.h"
#include "config_editor/fields.h"
#include "platform/dos_files.h"

namespace {

constexpr int ListingLine = 23;  // the reject listing: no field, a DOS path
constexpr int SpareLines[] = {11, 13};
constexpr int PresetLine = 32;  // always "000"
// The reject listing is a DOS path and name: DOS's longest full name is 79
// characters (80 bytes with its NUL).
constexpr size_t ListingWidth = 79;

struct NewDirectory {
  int line;
  std::string path;
};

const FieldSpec* field_of_line(int line) {
  for (const FieldSpec& field : FieldTable)
    if (field.line == line) return &field;
  return nullptr;
}

std::string label_of_line(int line) {
  if (const FieldSpec* field = field_of_line(line)) return std::string(field->label);
  if (line == ListingLine) return "(Reject listing)";
  if (line == PresetLine) return "(preset: 000)";
  return "(spare)";
}

bool spare_or_preset(int line) {
  for (int spare : SpareLines)
    if (line == spare) return true;
  return line == PresetLine;
}

// "N=VALUE" with N a line number 1-35; false for anything else.
bool split_assignment(const std::string& text, int* line /* OUT */, std::string* value /* OUT */) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals > 2) return false;
  int number = 0;
  for (size_t i = 0; i < equals; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  if (number < 1 || number > ConfigLineCount) return false;
  *line = number;
  *value = text.substr(equals + 1);
  return true;
}

}  // namespace

int print_config(const std::string& config_path) {
  ConfigLines lines;
  if (!file_exists(config_path) || !read_editor_config(config_path, lines)) {
    std::fprintf(stderr, "sgtcfg: %s cannot be read\n", config_path.c_str());
    return 1;
  }
  for (int line = 1; line <= ConfigLineCount; ++line)
    std::printf("%d\t%s\t%s\n", line, label_of_line(line).c_str(), lines[size_t(line - 1)].c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int set_config(const std::vector<std::string>& assignments, const std::string& config_path) {
  ConfigLines lines;
  const bool exists = file_exists(config_path);
  if (exists && !read_editor_config(config_path, lines)) {
    std::fprintf(stderr, "sgtcfg: %s cannot be read\n", config_path.c_str());
    return 1;
  }
  std::vector<NewDirectory> directories;
  bool refused = false;
  const auto refuse = [&](int line, const std::string& why) {
    std::fprintf(stderr, "sgtcfg: line %d (%s): %s\n", line, label_of_line(line).c_str(), why.c_str());
    refused = true;
  };
  for (const std::string& assignment : assignments) {
    int line = 0;
    std::string value;
    if (!split_assignment(assignment, &line, &value)) {
      std::fprintf(stderr, "sgtcfg: %s: not LINE=VALUE with a line from 1 to 35\n", assignment.c_str());
      refused = true;
      continue;
    }
    if (spare_or_preset(line)) {
      std::fprintf(stderr, "sgtcfg: line %d is %s and is not set\n", line, label_of_line(line).c_str());
      refused = true;
      continue;
    }
    const FieldSpec* field = field_of_line(line);
    if (field != nullptr) {
      const std::string refusal = accept_field_value(*field, value);
      if (!refusal.empty()) {
        refuse(line, refusal);
        continue;
      }
      std::string directory;
      if (field->check == FieldCheck::drive_directory) directory = value;
      if (field->check == FieldCheck::program_directory && !value.empty())
        directory = value.substr(0, value.size() - 1);
      // As the form: shorter than 4 characters (C:\) names nothing to make.
      if (directory.size() >= 4) {
        if (const std::string problem = directory_problem(directory); !problem.empty()) {
          refuse(line, directory + ": " + problem);
          continue;
        }
        directories.push_back({line, directory});
      }
      if (field->check == FieldCheck::file_present && !value.empty() && !file_exists(value))
        std::fprintf(stderr, "sgtcfg: Warning!  '%s' not located!\n", value.c_str());
    } else {
      if (const std::string refusal = control_character_refusal(value); !refusal.empty()) {
        refuse(line, refusal);
        continue;
      }
      value = upper_case(trim_right(value));
      if (value.size() > ListingWidth) {
        refuse(line, "the value is longer than a DOS path's " + std::to_string(ListingWidth) + " characters");
        continue;
      }
    }
    lines[size_t(line - 1)] = value;
  }
  if (refused) {
    std::fprintf(stderr, "sgtcfg: nothing changed in %s\n", config_path.c_str());
    return 1;
  }
  // As the form: a directory that is not there is created, every level,
  // before the file is saved; one that still is not there afterwards stops
  // the save, since every pass would then fail on it.
  bool missing = false;
  for (const NewDirectory& directory : directories) {
    if (is_directory(directory.path)) continue;
    create_directory_levels(directory.path);
    if (is_directory(directory.path)) {
      std::printf("%s Created!\n", directory.path.c_str());
    } else {
      std::fprintf(stderr, "sgtcfg: line %d (%s): %s could not be created\n", directory.line,
                   label_of_line(directory.line).c_str(), directory.path.c_str());
      missing = true;
    }
  }
  if (missing) {
    std::fprintf(stderr, "sgtcfg: nothing changed in %s\n", config_path.c_str());
    return 1;
  }
  lines[size_t(PresetLine - 1)] = "000";
  if (const uint16_t error = write_editor_config(config_path, lines); error != dos_ok) {
    std::fprintf(stderr, "sgtcfg: %s was not written (DOS error %u); the old file is as it was\n",
                 config_path.c_str(), unsigned(error));
    return 1;
  }
  if (!exists) std::fprintf(stderr, "sgtcfg: %s is a new file\n", config_path.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
