// The work directory of a pass (SGT.CFG line 2): where archives are extracted
// and every later archive stage and outside program works. It is entered
// only when it is a directory of its own, and it is empty on the host before
// the first stage and after the last one, whatever names a tool left in it.
#pragma once
#include "tester/run_state.h"

// Selects its drive, makes it (an error, normally that it exists, is
// ignored), makes it the current directory and empties it of what an earlier
// pass that was ended from outside may have left. Refused, with the reason in
// work_dir_problem and the current directory left as it was, when it cannot
// be entered, is a drive's root, is or passes through a symbolic link below
// its drive's root, or holds the upload's directory, a holding directory, the
// node directory or the reject listing (emptying it would take them with
// it), compared where each really lies on the host, links resolved.
// Before it is emptied the pass takes a lock on it that lasts until the pass
// ends, waiting up to SGT_WORK_WAIT seconds (120) for another pass holding it
// (another node with the same line 2): without the lock one pass would
// empty the work directory under another's scan, or pack another caller's
// files into its own upload. A pass that waited in vain is refused with
// work_dir_in_use set; one stopped while it waited is refused too.
// Returns true when the pass may work there (work_dir_entered).
bool enter_work_directory(RunState& state /* IN/OUT */);

// Empties the work directory on the host when this pass entered it and its
// path still reaches the directory entered, without a link; otherwise, and
// for what cannot be removed, standard error says why.
void empty_work_directory(const RunState& state);
