// The form of SGTCFG: 31 fields, 20 on page 1 and 11 on page 2, each editing
// one line of SGT.CFG at a fixed row, value at column 47, label at column 4
// with its colon at column 45. The order within a page is the order in which
// the operator moves through it. Lines 11, 13, 23 and 32 have no field.
#pragma once
#include <array>
#include <string_view>

enum class BackslashRule { strip, append };
enum class FieldCheck { none, drive_directory, program_directory, file_present, resolution };

struct FieldSpec {
  int item;                 // help item number (SGTCFG.HLP), also the field's identity
  int line;                 // line of SGT.CFG, 1-35
  int page;                 // 1 or 2
  int row;                  // screen row of label and value
  int width;                // characters the field holds
  BackslashRule backslash;  // strip: a final backslash is removed; append: one is added
  FieldCheck check;
  std::string_view label;  // as the form shows it
  bool upper_case() const { return item != 35; }
};

constexpr int ValueColumn = 47;
constexpr int LabelColumn = 4;
constexpr int ColonColumn = 45;
constexpr int FieldCount = 31;

inline constexpr std::array<FieldSpec, FieldCount> FieldTable = {{
    {1, 33, 1, 3, 25, BackslashRule::strip, FieldCheck::none, "SysOp's Name"},
    {2, 1, 1, 4, 30, BackslashRule::strip, FieldCheck::drive_directory, "BBS Node Directory"},
    {3, 2, 1, 5, 30, BackslashRule::strip, FieldCheck::drive_directory, "SIFTGATE Work Directory"},
    {4, 3, 1, 6, 30, BackslashRule::strip, FieldCheck::drive_directory,
     "Holding Directory for Non-virus Rejects"},
    {5, 4, 1, 7, 30, BackslashRule::strip, FieldCheck::drive_directory, "VIRUS Holding Directory"},
    {6, 5, 1, 8, 30, BackslashRule::append, FieldCheck::program_directory,
     "Loc of PKZIP.EXE and PKUNZIP.EXE"},
    {7, 6, 1, 9, 1, BackslashRule::strip, FieldCheck::none, "Accept ZIP Archives"},
    {8, 7, 1, 10, 30, BackslashRule::append, FieldCheck::program_directory, "Loc of LHA.EXE"},
    {9, 8, 1, 11, 1, BackslashRule::strip, FieldCheck::none, "Accept LHA Archives"},
    {10, 9, 1, 12, 30, BackslashRule::append, FieldCheck::program_directory, "Loc of ARJ.EXE"},
    {11, 10, 1, 13, 1, BackslashRule::strip, FieldCheck::none, "Accept ARJ Archives"},
    {13, 12, 1, 14, 1, BackslashRule::strip, FieldCheck::none, "Accept GIF Uploads"},
    {15, 14, 1, 15, 31, BackslashRule::strip, FieldCheck::file_present, "Path and Name of TDCHECK.EXE"},
    {16, 15, 1, 16, 1, BackslashRule::strip, FieldCheck::none, "Accept Teledisk Uploads"},
    {17, 16, 1, 17, 31, BackslashRule::strip, FieldCheck::file_present, "Location & Name of SCAN.EXE"},
    {18, 17, 1, 18, 31, BackslashRule::strip, FieldCheck::none, "Scan Command-Line Parameters"},
    {19, 18, 1, 19, 1, BackslashRule::strip, FieldCheck::none, "Swap to EMS, XMS or Disk"},
    {20, 19, 1, 20, 6, BackslashRule::strip, FieldCheck::none, "Oldest File Date to Accept (YYYYMM)"},
    {21, 26, 1, 21, 3, BackslashRule::strip, FieldCheck::none, "Percentage of Overage File to Allow"},
    {22, 20, 1, 22, 1, BackslashRule::strip, FieldCheck::none, "Accept non ZIP/ARJ/LHA/GIF/TD0 Files"},
    {23, 21, 2, 3, 31, BackslashRule::strip, FieldCheck::none, "Path & Name of an AD File to add"},
    {24, 22, 2, 4, 31, BackslashRule::strip, FieldCheck::none, "Path & Name of File with Files to Delete"},
    {26, 24, 2, 6, 6, BackslashRule::strip, FieldCheck::none, "Serial Port BASE Address (if non-std)"},
    {27, 25, 2, 7, 2, BackslashRule::strip, FieldCheck::none, "Serial Port IRQ Number (if non-std)"},
    {28, 27, 2, 9, 1, BackslashRule::strip, FieldCheck::none, "Create a FILE_ID.DIZ from UPDESC.x"},
    {29, 28, 2, 11, 4, BackslashRule::strip, FieldCheck::none, "Enter an Archive Format to Convert to"},
    {30, 29, 2, 12, 1, BackslashRule::strip, FieldCheck::none, "Convert files other than ZIP/ARJ/LHA"},
    {31, 30, 2, 14, 31, BackslashRule::strip, FieldCheck::none, "Path & Name of a ZIP/ARJ Comment File"},
    {32, 31, 2, 15, 31, BackslashRule::strip, FieldCheck::none, "Path and name of a FOOTER File"},
    {34, 34, 2, 17, 1, BackslashRule::strip, FieldCheck::none, "Add #, Newest & Oldest to Description"},
    {35, 35, 2, 19, 16, BackslashRule::strip, FieldCheck::resolution,
     "Minimum GIF Resolution Allowed (See Help)"},
}};

// Index in FieldTable of each page's first field and the number of its fields.
constexpr int Page1First = 0, Page1Count = 20;
constexpr int Page2First = 20, Page2Count = 11;
