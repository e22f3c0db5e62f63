// The upload path of a pass, looked at before anything reads the upload: a
// path whose name is a DOS device, and an upload that is a symbolic link.
#pragma once

#include "tester/run_state.h"

// A test_file whose last component names a DOS device (NUL, CON, AUX, PRN,
// COM1-COM4, LPT1-LPT3, CLOCK$, with any extension: NUL.ZIP, COM2.ARJ) would
// be the device in every directory, never the file: the pass would read
// nothing and pass it. Such a path is refused before anything is read: the
// reason goes to standard error, the upload stays where it is, and the pass
// ends with PCBFAIL.TXT (verdict: not run, the upload missing). The same for
// an upload that is a FIFO, socket or device node on the host. Returns its
// ending, or nothing when the path names none of these.
StageEnd refuse_device_upload(RunState& state);

// An upload that is a symbolic link (an uploader can make one over SFTP:
// "free game.zip" pointing at a private file) is never followed: the link
// itself goes to the holding directory (moved, not copied through), the
// reason goes to standard error, and the pass ends with PCBFAIL.TXT. A link
// that cannot be moved there stays where it is, untouched. Needs the status
// screen and the configuration; returns its ending, or nothing when the
// upload is no link.
StageEnd hold_linked_upload(RunState& state);
