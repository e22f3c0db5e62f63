// The spool protocol between SIFTGATE.COM inside a DOS emulator and sgtbridge
// on the host. Both sides meet in a directory that the emulator shares with
// the host; each request has an 8-hex-digit id of its own, so several nodes
// share one spool:
//
//   ID.TMP  the DOS side writes the request here, closes it, then renames it
//   ID.REQ  a complete request, waiting for the bridge
//   ID.RUN  the bridge has taken the request (renamed from ID.REQ)
//   ID.ANS  the answer (the bridge writes ID.AN$ and renames it)
//   ID.SCR  the pass's final screen, one ScreenFrame (below)
//   ID.LIV  the bridge lives: rewritten while it holds the request (below)
//   SGTBRIDG.LIV  a bridge watches this spool (BridgeMarkerName, below)
// and, while the pass runs, the message files (below). Every name and number
// here that SIFTGATE.COM uses is in dos_side/protocol.inc under the same
// meaning; a unit test holds the two together.
//
// Nothing here talks to the host; the bridge's loop (main.cpp) and its host
// seam (platform/host_spool.cpp) do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_live.h"

// An id is this many hexadecimal digits (upper case as the DOS side writes
// them); a spool file's name is the id and one of the extensions below.
constexpr size_t IdDigits = 8;

// The request's way through the spool. The DOS side creates ID.TMP with
// create-new (which reserves the id against other nodes), writes and closes
// it, and renames it to ID.REQ; the bridge claims it by renaming it to
// ID.RUN and answers in ID.ANS, with the final screen in ID.SCR beside it.
constexpr const char* RequestTempExtension = ".TMP";
constexpr const char* RequestExtension = ".REQ";
constexpr const char* ClaimedExtension = ".RUN";
constexpr const char* AnswerExtension = ".ANS";
constexpr const char* AnswerTempExtension = ".AN$";
constexpr const char* ScreenExtension = ".SCR";
constexpr const char* ScreenTempExtension = ".SC$";

// The message files, while a pass runs: each present until its reader
// deletes it, so a writer waits for the last one to be taken; each written
// under its temporary extension and renamed, so its reader never sees half.
//   ID.SCN  bridge to DOS side: the screen as it changed, one ScreenFrame
//   ID.TXB  bridge to DOS side: bytes for the caller, at most MaxMessageBytes
//   ID.RXB  DOS side to bridge: bytes from the caller
//   ID.KEY  DOS side to bridge: keys typed on the emulator's keyboard, pairs
//           of character and scan code as interrupt 16h gave them
//   ID.HUP  DOS side to bridge: the caller's carrier was lost (one byte)
constexpr const char* ScreenChangeExtension = ".SCN";
constexpr const char* ScreenChangeTempExtension = ".SN$";
constexpr const char* ToCallerExtension = ".TXB";
constexpr const char* ToCallerTempExtension = ".TX$";
constexpr const char* FromCallerExtension = ".RXB";
constexpr const char* FromCallerTempExtension = ".RX$";
constexpr const char* KeysExtension = ".KEY";
constexpr const char* KeysTempExtension = ".KE$";
constexpr const char* HangUpExtension = ".HUP";
constexpr const char* HangUpTempExtension = ".HU$";
// The most a message file holds: the DOS side reads ID.TXB whole into a
// buffer of this size, and the bridge reads no more of the others.
constexpr size_t MaxMessageBytes = 4096;

// SIFTGATE /CHECK: the DOS side leaves ID.CHK in its current (node)
// directory, holding CheckMagic, a blank and the id, CR LF; the bridge finds
// it through its drive table when both sides name the same directory. Under
// DOSBox the DOS side keeps the output of the emulator's MOUNT in ID.MNT in
// the spool for a moment, a file of its own that the bridge never reads.
constexpr const char* CheckExtension = ".CHK";
constexpr const char* CheckMagic = "SGTCHECK";
constexpr const char* MountExtension = ".MNT";

// A request no bridge took (ID.REQ still there) within this many BIOS ticks,
// about 4 seconds, is withdrawn by its DOS side, which fails the upload.
constexpr int ClaimWaitTicks = 73;

// ID.SCR and ID.SCN: one frame of the pass's screen, 80 x 25 cells of
// character and attribute row by row, then the cursor (row 25 when it is
// hidden or unknown). The pass publishes its live screen (SGT_SCREEN_LIVE) in
// the same layout, which the bridge passes on byte for byte.
struct ScreenFrame {
  uint8_t cells[80 * 25 * 2];
  uint8_t cursor_row;
  uint8_t cursor_column;
};
constexpr int ScreenBytes = sizeof(ScreenFrame::cells);
constexpr size_t ScreenFrameBytes = sizeof(ScreenFrame);
constexpr size_t ScreenCursorRowAt = offsetof(ScreenFrame, cursor_row);
constexpr size_t ScreenCursorColumnAt = offsetof(ScreenFrame, cursor_column);
static_assert(ScreenBytes == 4000 && ScreenCursorRowAt == 4000 && ScreenCursorColumnAt == 4001 &&
                  ScreenFrameBytes == 4002,
              "a screen frame is 4000 bytes of cells and the cursor's row and column, unpadded");
static_assert(ScreenLiveCellBytes == ScreenBytes && ScreenLiveFrameBytes == ScreenFrameBytes,
              "the live screen file is passed on as a frame");

// A request as the DOS side wrote it, lines ended by CR LF:
//   SGTSPOOL 1
//   DRIVE C               the current drive
//   DIRECTORY \PCB        its current directory, as DOS gives it (root = "\")
//   PORT 1 03F8           the caller's COM port and its base (0 0000: none)
//   VIDEO 03              the BIOS video mode
//   SPOOL C:\SGTSPOOL     the spool directory as the DOS side named it
//   TAIL  SGT.CFG C:\UP\A.ZIP UPLOAD C:\PCB\UPDESC
//   END
// TAIL carries the command tail byte for byte after "TAIL", its leading blank
// included. The port's base, four hexadecimal digits, is the caller's UART,
// which the DOS side drives itself, relaying the caller's bytes through
// ID.TXB and ID.RXB; the pass never reaches it (its line is COMn of its own
// PC, n the port's number, over a socket of the bridge's), so the bridge
// checks the digits and keeps only the number.
struct SpoolRequest {
  char drive = 'C';
  std::string directory;  // begins with '\'
  int port = 0;           // 1-4, 0 for none
  int video_mode = 3;
  std::string spool;  // DOS path
  std::string tail;   // as DOS passed it
};
constexpr const char* RequestMagic = "SGTSPOOL 1";
constexpr const char* RequestDriveKey = "DRIVE";
constexpr const char* RequestDirectoryKey = "DIRECTORY";
constexpr const char* RequestPortKey = "PORT";
constexpr const char* RequestVideoKey = "VIDEO";
constexpr const char* RequestSpoolKey = "SPOOL";
constexpr const char* RequestTailKey = "TAIL";
constexpr const char* RequestEnd = "END";

constexpr size_t MaxRequestBytes = 1024;
constexpr size_t MaxTailBytes = 126;

// Parses a request. An empty result is a request that may run; otherwise the
// reason it is refused, in plain words.
std::string parse_request(std::string_view text, SpoolRequest* request /* OUT */);

// True when the name is an id followed by the extension (".REQ"), in either case.
bool spool_name_has_id(std::string_view name, std::string_view extension, std::string* id /* OUT */);

// The command-line words of the pass: the tail cut at single blanks after its
// first, so that the pass, which joins its words with single blanks behind a
// leading one, sees the tail as DOS passed it.
std::vector<std::string> tail_arguments(std::string_view tail);

// The upload named by a tail (its second word), for the log; "-" when none.
std::string tail_upload(std::string_view tail);

// True when the tail asks for the sysop's check rather than a pass.
bool tail_is_check(std::string_view tail);

// Liveness. From the moment the bridge has claimed a request (ID.REQ renamed
// to ID.RUN) until its answer is in place, the bridge keeps ID.LIV in the
// spool and rewrites it (written as ID.LI$, then renamed over ID.LIV, so a
// reader never sees half of it) every LivenessRewriteSeconds, and at least
// once a second on a busy machine. Its contents are exactly 18 bytes:
//   "SGTLIVE " 8 upper-case hexadecimal digits CR LF
// the digits a counter that starts at 00000001 and goes up by one with each
// rewrite, so that two rewrites in a row never hold the same bytes. The file
// is removed only after ID.ANS is in place and ID.RUN gone.
//
// The DOS side, while it waits for ID.ANS after its request was taken (the
// clock starts when it sees ID.REQ gone), looks for ID.ANS first, then opens
// ID.LIV by name (int 21h 3Dh, read only), reads up to 18 bytes (3Fh) and
// closes it (3Eh); DOSBox serves an open by name from the host at once,
// whatever its cached listing says. Bytes that differ from the last ones it
// read (or a first read) show that the bridge lives. When they have not
// changed for LivenessSilenceSeconds (182 ticks), or the file cannot be
// opened for that long, the bridge is gone: the DOS side gives up as it does
// when no bridge takes a request (PCBFAIL.TXT, errorlevel 1, one line naming
// the cause) and removes ID.LIV with its other files. A bridge that restarts
// answers the request it left as failed.
constexpr const char* LivenessExtension = ".LIV";
constexpr const char* LivenessTempExtension = ".LI$";
constexpr double LivenessRewriteSeconds = 0.5;
constexpr double LivenessSilenceSeconds = 10;
constexpr int LivenessSilenceTicks = 182;
static_assert(LivenessSilenceTicks == static_cast<int>(LivenessSilenceSeconds * 18.2065 + 0.5),
              "the DOS side counts the silence in BIOS ticks, 18.2065 a second");
constexpr size_t LivenessBytes = 18;
std::string liveness_text(uint32_t counter);

// The bridge's own sign of life, for SIFTGATE /CHECK: while a bridge watches
// a spool it keeps this file there in the same 18-byte form, rewritten every
// LivenessRewriteSeconds (about once a second when idle) and removed when it
// stops. No file: no bridge watches the spool; a file that changes: a bridge
// lives but takes no requests; one that stopped changing: the bridge died.
constexpr const char* BridgeMarkerName = "SGTBRIDG.LIV";
constexpr const char* BridgeMarkerTempName = "SGTBRIDG.LI$";

// The answer: its exit code for the DOS side, whether the DOS side writes
// PCBFAIL.TXT itself (the pass never ran), and lines it shows. Lines ended
// by CR LF:
//   SGTANSWER 1
//   EXIT 0                the exit code, decimal
//   FAIL 0                1: the DOS side writes PCBFAIL.TXT
//   ...                   lines to show, as they are
struct SpoolAnswer {
  int exit_code = 0;
  bool write_fail_file = false;
  std::vector<std::string> lines;
};
constexpr const char* AnswerMagic = "SGTANSWER 1";
constexpr const char* AnswerExitKey = "EXIT";
constexpr const char* AnswerFailKey = "FAIL";
std::string format_answer(const SpoolAnswer& answer);

// The screen file from the cells and the cursor.
std::string format_screen(const uint8_t* cells, int cursor_row, int cursor_column);

// The cells of an SGT_SCREEN_DUMP text (code page 437 from UTF-8, attributes
// from hexadecimal); false when the text is not a whole dump.
bool screen_from_dump(std::string_view dump, std::string* cells /* OUT: ScreenBytes */);

// Keys as the DOS side read them from interrupt 16h (pairs of character and
// scan code) as the bytes a terminal sends for them, which is what the pass
// takes as keys on its standard input: a character as itself (code page 437
// above 7Fh in UTF-8), an extended key (character 00h or E0h) as its escape
// sequence; keys a terminal has no sequence for are left out.
std::string keys_to_terminal(std::string_view pairs);
