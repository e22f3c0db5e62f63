// The spool protocol between SIFTGATE.COM inside a DOS emulator and sgtbridge
// on the host. Both sides meet in a directory that the emulator shares with
// the host; each request has an 8-hex-digit id of its own, so several nodes
// share one spool:
//
//   ID.TMP  the DOS side writes the request here, closes it, then renames it
//   ID.REQ  a complete request, waiting for the bridge
//   ID.RUN  the bridge has taken the request (renamed from ID.REQ)
//   ID.ANS  the answer (the bridge writes ID.AN$ and renames it)
//   ID.SCR  the pass's screen: 4000 bytes of cells, cursor row, cursor column
//   ID.LIV  the bridge lives: rewritten while it holds the request (below)
//   SGTBRIDG.LIV  a bridge watches this spool (BridgeMarkerName, below)
//
// Nothing here talks to the host; the bridge's loop (main.cpp) and its host
// seam (platform/host_spool.cpp) do.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// included.
struct SpoolRequest {
  char drive = 'C';
  std::string directory;  // begins with '\'
  int port = 0;
  uint16_t port_base = 0;
  int video_mode = 3;
  std::string spool;  // DOS path
  std::string tail;   // as DOS passed it
};

constexpr size_t MaxRequestBytes = 1024;
constexpr size_t MaxTailBytes = 126;
constexpr int ScreenBytes = 80 * 25 * 2;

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
constexpr double LivenessRewriteSeconds = 0.5;
constexpr double LivenessSilenceSeconds = 10;
constexpr size_t LivenessBytes = 18;
std::string liveness_text(uint32_t counter);

// The bridge's own sign of life, for SIFTGATE /CHECK: while a bridge watches
// a spool it keeps this file there in the same 18-byte form, rewritten every
// LivenessRewriteSeconds (about once a second when idle) and removed when it
// stops. No file: no bridge watches the spool; a file that changes: a bridge
// lives but takes no requests; one that stopped changing: the bridge died.
constexpr const char* BridgeMarkerName = "SGTBRIDG.LIV";

// The answer: its exit code for the DOS side, whether the DOS side writes
// PCBFAIL.TXT itself (the pass never ran), and lines it shows.
struct SpoolAnswer {
  int exit_code = 0;
  bool write_fail_file = false;
  std::vector<std::string> lines;
};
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
