// Host seam for the signals that ask a program to stop (SIGTERM, SIGHUP,
// SIGINT): they are caught, not obeyed at once, so that the program can end
// its children and finish its work soundly at the next point where it looks.
#pragma once

// Installs the handlers. Until then the signals keep their default action.
void host_catch_stop_signals();

// True once one of the signals has arrived (it stays true).
bool host_stop_requested();

// The number of the first signal that arrived; 0 when none has.
int host_stop_signal();

// For a program that must fail closed on every signal that can be caught:
// SIGQUIT asks it to stop as well.
void host_catch_quit_signal();

// A time limit of the program's own: after the seconds SIGALRM arrives and
// reads as a stop like the others (0: no limit).
void host_stop_after_seconds(unsigned seconds);
