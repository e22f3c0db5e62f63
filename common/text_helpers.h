// Text helpers shared by the three programs. Texts are byte strings in code
// page 437; positions are 1-based.
#pragma once
#include <cstdint>
#include <string>

// The 1-based position of the last occurrence of pattern in text, "?" in the
// pattern matching any character; 0 when absent.
int last_position(const std::string& text, const std::string& pattern);
// A letter a-z at the start or after a blank becomes upper case.
std::string capitalise_words(const std::string& text);
// Skips leading blanks, takes an optional sign and the leading decimal digits,
// stops at the first other character; "&" (as in &H1F) reads from the third
// character on as hexadecimal; no digits give 0. The value wraps as a 32-bit
// signed number; callers narrow it to the width they keep.
int32_t parse_number(const std::string& text);
// parse_number a character at a time, for a text of any length read from a
// stream: feeding every character of a text gives parse_number's value of
// it, in constant memory.
struct NumberReader {
  enum Stage : uint8_t { Blanks, AfterAmpersand, Hexadecimal, Sign, Decimal, Done } stage = Blanks;
  bool negative = false;
  uint32_t value = 0;
};
void number_reader_feed(NumberReader& reader /* IN/OUT */, char c);
int32_t number_reader_value(const NumberReader& reader);
// Upper-cases a-z only (DOS's rule for names and the command tail).
char upper_case_letter(char c);
std::string upper_case(const std::string& text);
std::string lower_case(const std::string& text);
// Removes blanks at the end / at both ends.
std::string trim_right(const std::string& text);
std::string trim(const std::string& text);
