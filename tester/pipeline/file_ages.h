// The file-age check of a pass: the file dates against the oldest month and the allowed
// percentage of older files.
#pragma once
#include <cstdint>
#include <string>

#include "tester/run_state.h"

// Dates every file below the work directory (the current directory) from its
// directory entry, depth first: the files lying in the work directory itself,
// then each subdirectory's files followed by its own subdirectories. The
// imported description is counted but not dated. Sets file_count to the total,
// overage_count, and the oldest and newest day numbers and date texts. When the
// share of older files is above overage_value the upload goes to the holding
// directory and the pass ends with PCBFAIL.TXT.
StageEnd check_file_ages(RunState& state);

// A DOS date word (year - 1980 << 9 | month << 5 | day) as the stage orders it:
// the month number year * 365 + month * 30 and the day number, that plus the
// day. Not calendar day counts: 31 January and 1 February share a day number.
int32_t month_number(uint16_t dos_date);
int32_t day_number(uint16_t dos_date);
// MM/DD/YY of a DOS date word.
std::string date_text(uint16_t dos_date);
// Dates one file: counts it as overage below the configured month and keeps
// the smallest and largest day numbers with the date texts of the first file
// that reached them. True when the file is overage.
bool date_file(RunState& state /* IN/OUT */, uint16_t dos_date);
// The verdict: overage * 100 / total in whole per cent (0 for no files) above
// the allowed percentage.
bool too_many_old_files(int64_t overage, int64_t total, int32_t allowed_percent);
