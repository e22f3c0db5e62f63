// The answer to "--help" and "--version": the one place where a program of
// the suite speaks to the host's user rather than to a board.
#pragma once

// When the first word of the host command line is "--help" or "--version",
// prints the usage text or "<program> (SiftGate) <release>" to standard
// output and ends the process with exit code 0, before the machine is started,
// so that no board file, screen or port is touched. Returns otherwise. PCBoard
// never passes either word, so the board's command lines are unchanged.
void answer_help_or_version(int argc, char** argv, const char* program, const char* usage);
