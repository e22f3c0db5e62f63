// The results of the SCAN.EXE stand-in, shared by the stand-in that gives
// them and the tester that tells the operator what each one means. 0 and 1
// keep the rule every scanner keeps (clean, a find); every result above 1 is
// a scan that did not happen or did not see everything, so the upload is
// neither clean nor known infected.
#pragma once

constexpr int ScanResultClean = 0;
constexpr int ScanResultFound = 1;
// The failures lie above DOS's EXEC errors (2 not found, 5 access denied, 8
// not enough memory, 11 bad format), which the shell gives back as the code of
// a scanner it could not start.
constexpr int ScanResultError = 20;         // ClamAV reported an error (a file it could not read, ...)
constexpr int ScanResultBadCommand = 21;    // a command line SCAN.EXE does not take, or no such target
constexpr int ScanResultNoDatabase = 22;    // no signature database where ClamAV was told to look
constexpr int ScanResultEncrypted = 23;     // an encrypted archive ClamAV could not look into
constexpr int ScanResultBeyondLimits = 24;  // a file past ClamAV's size, depth or file-count limits
constexpr int ScanResultDaemonFailed = 25;  // clamd gave no usable answer (gone, silent, flooding, garbled)
constexpr int ScanResultNotInstalled = 26;  // ClamAV's scanner is not installed or could not be started
