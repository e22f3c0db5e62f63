// The swap-out executor: runs a program with SIFTGATE's image moved out of
// conventional memory (to XMS, EMS or a hidden swap file), the program's memory
// given to the child, and the image brought back afterwards.
//
// Lifecycle of one call (what exists at each point):
//   idle             image in memory; no swap copy; executor table holds the last call's buffers
//   measured         the memory chain checked and the further blocks recorded (at most 16)
//   swapped out      the copy made: an XMS handle, EMS pages, or the hidden swap file
//   shrunk           the program's block cut to the resident part, further blocks given back
//   child running    only the resident part (PSP, executor table, window hook) is in memory
//   image back       blocks taken again at their own segments, copy read back, verified
//                    and released (XMS freed, pages given back, swap file deleted) -> idle
// Endings:
//   empty program path                 status 2, exit code 255, nothing run
//   chain not as expected, > 16 blocks status 1, nothing run, nothing copied
//   no method could take the image     status 2, nothing run, nothing left allocated, no file
//   shrink fails after the copy        status 1, copy released, image untouched
//   a further block cannot be freed    status 1, the image taken back as after a run
//   EXEC fails                         status 3, exit code = DOS's error, image back
//   the child ran                      status 0, exit code = its return code, image back
//   the image cannot be taken back     PCBFAIL.TXT in the result directory, CR LF "SWAP:
//                                      Unable to reload program." CR LF on standard error,
//                                      copy released, exit code 255
// The swap file exists only between the copy-out and the reload of one call.
#pragma once
#include <cstdint>
#include <string>

#include "platform/guest_layouts.h"

// Paragraphs from the PSP to the swap boundary: the PSP, the executor's table
// and resident code, and the child-output window hook.
constexpr uint16_t SwapResidentParagraphs = 0x0100;

// Runs program_path (at most 128 characters) with the argument text (at most
// 127 bytes of it and its zero byte become the command tail). Returns the
// status: 0 the program ran (its return code in the low byte of *exit_code),
// 1 the memory-block chain is not as expected or the program could not give
// its memory up (nothing run), 2 the program path is empty (exit code 255) or
// nothing could take the program's image (nothing run), 3 DOS could not start
// the program (its EXEC error in the exit code). Only the low byte of
// *exit_code is written. swap_file_path is made a full path (at most 79
// characters) for the disk method. When the image cannot be brought back the
// call does not return: PCBFAIL.TXT is written into result_directory (when
// one is given; PCBPASS.TXT there is deleted), the message goes to standard
// error and the program ends with exit code 255.
int swap_and_exec(const std::string& program_path, const std::string& arguments, int* exit_code /* IN/OUT */,
                  const std::string& swap_file_path, const std::string& result_directory = "");

// The executor's table in the resident part (at the paragraph after the PSP),
// in the layout the drivers read their parameter blocks from.
#pragma pack(push, 1)
struct SwapBlock {
  uint16_t segment, paragraphs;
};
constexpr int SwapMaxFurtherBlocks = 16;
struct SwapExecutorData {
  uint16_t status;
  uint16_t block_size;
  uint16_t resident_size;
  uint16_t main_size;
  uint16_t total_size;
  uint16_t psp;
  uint16_t boundary;
  uint16_t further_count;
  SwapBlock further[SwapMaxFurtherBlocks];
  uint16_t handle;
  GuestFarPointer saved_stack;
  uint8_t private_stack[320];
  char program_path[129];
  uint8_t tail_length;
  char command_tail[128];  // 127 characters and the carriage return
  ExecParameterBlock exec_block;
  uint8_t fcb1[16], fcb2[16];
  uint8_t exit_code;
  uint16_t reload_method;  // SwapReloadMethod
  uint8_t message_length;
  char message[35];
  GuestFarPointer xms_entry;
  XmsMoveBlock xms_move;
  char ems_name[8];
  EmsMoveRegion ems_move;
  uint32_t running_offset;
  char swap_path[80];
  // Where PCBFAIL.TXT goes when the image cannot be brought back (the node
  // directory, full path, with its backslash; empty: nowhere), so that
  // PCBoard learns of the failure although nothing of the pass runs again.
  char result_directory[80];
};
#pragma pack(pop)

enum SwapReloadMethod : uint16_t {
  SwapReloadNone = 0,
  SwapReloadXms = 1,
  SwapReloadEms = 2,
  SwapReloadDisk = 3
};

// The table of the program whose PSP is given (nullptr when there is none).
SwapExecutorData* swap_executor_data(uint16_t psp);
