// The swap-out executor: runs a program with SIFTGATE's image moved out of
// conventional memory (to XMS, EMS or a hidden swap file) and brought back.
#pragma once
#include <string>

// Runs program_path with the argument text. Returns the status: 0 when the
// program ran (its return code, or DOS's EXEC error when it could not be loaded,
// in *exit_code), 1 when the memory-block chain is not as expected, 2 when
// nothing could take the program's image.
int swap_and_exec(const std::string& program_path, const std::string& arguments, int* exit_code /* OUT */,
                  const std::string& swap_file_path);
