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

// For a program whose loop sleeps in one wait for all its work (sgtbridge):
// installs the stop handlers and one for a child's end, and gives the read
// end of a pipe that gets a byte whenever one of those signals arrives, so
// that a wait begun just before the signal still wakes at once. The handlers
// restart the calls they interrupt (the wait is woken through the pipe, not
// by EINTR); SIGPIPE is ignored. Called again, it gives the same descriptor;
// -1 when no pipe could be made (the signals are caught all the same).
int host_catch_signals_with_wake();
// Empties the wake pipe after a wait it woke.
void host_drain_wake();
