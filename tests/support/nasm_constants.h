// The constants of a NASM include file of SIFTGATE.COM's (dos_side/*.inc),
// for tests that hold them to the C++ headers they copy: every line is a
// comment, blank, "NAME equ NUMBER" (decimal, or hexadecimal with an h
// suffix) or "%define NAME 'TEXT'". Any other line is reported, so that
// nothing enters the file unchecked.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using NasmValue = std::variant<long, std::string>;

struct NasmConstants {
  std::map<std::string, NasmValue> values;
  std::vector<std::string> bad_lines;  // with their line numbers
  bool opened = false;
};

inline bool nasm_number(const std::string& text, long* value) {
  if (text.empty()) return false;
  const bool hex = text.back() == 'h' || text.back() == 'H';
  const std::string digits = hex ? text.substr(0, text.size() - 1) : text;
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) return false;
  for (char c : digits)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  *value = std::stol(digits, nullptr, hex ? 16 : 10);
  return true;
}

inline NasmConstants read_nasm_constants(const std::string& path) {
  NasmConstants result;
  std::ifstream in(path);
  result.opened = in.good();
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = std::to_string(number) + ": " + line;
    std::istringstream words(line);
    std::string first, second, rest;
    words >> first;
    if (first.empty() || first[0] == ';') continue;
    words >> second;
    std::getline(words, rest);
    const size_t begin = rest.find_first_not_of(" \t");
    const size_t end = rest.find_last_not_of(" \t\r");
    rest = begin == std::string::npos ? "" : rest.substr(begin, end - begin + 1);
    long value = 0;
    if (first == "%define" && rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'' &&
        rest.find('\'', 1) == rest.size() - 1 && !result.values.count(second)) {
      result.values[second] = rest.substr(1, rest.size() - 2);
    } else if (second == "equ" && nasm_number(rest, &value) && !result.values.count(first)) {
      result.values[first] = value;
    } else {
      result.bad_lines.push_back(where);
    }
  }
  return result;
}

// The value as a test prints it.
inline std::string nasm_text(const NasmValue& value) {
  if (const long* number = std::get_if<long>(&value)) return std::to_string(*number);
  return "'" + std::get<std::string>(value) + "'";
}

// Holds the include file at path to exactly the expected names and values
// (GoogleTest failures for a missing, a different, an extra or a malformed
// line); what names an extra one in the message.
inline void expect_nasm_constants(const std::string& path, const std::map<std::string, NasmValue>& expected,
                                  const char* what) {
  const NasmConstants inc = read_nasm_constants(path);
  ASSERT_TRUE(inc.opened) << path;
  for (const std::string& line : inc.bad_lines) ADD_FAILURE() << "not a constant: line " << line;
  for (const auto& [name, value] : expected) {
    const auto found = inc.values.find(name);
    if (found == inc.values.end())
      ADD_FAILURE() << name << " is missing";
    else
      EXPECT_EQ(nasm_text(found->second), nasm_text(value)) << name;
  }
  for (const auto& [name, value] : inc.values)
    EXPECT_TRUE(expected.count(name)) << name << " = " << nasm_text(value) << " is no " << what;
}
