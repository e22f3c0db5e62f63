// The results of the SCAN.EXE stand-in, shared by the stand-in that gives
// them and the tester that tells the operator what each one means. 0 and 1
// keep the rule every scanner keeps (clean, a find); every result above 1 is
// a scan that did not happen or did not see everything, so the upload is
// neither clean nor known infected.
#pragma once

constexpr int ScanResultClean = 0;
constexpr int ScanResultFound = 1;
constexpr int ScanResultError = 2;          // ClamAV reported an error (a file it could not read, ...)
constexpr int ScanResultBadCommand = 3;     // a command line SCAN.EXE does not take, or no such target
constexpr int ScanResultNoDatabase = 4;     // no signature database where ClamAV was told to look
constexpr int ScanResultEncrypted = 5;      // an encrypted archive ClamAV could not look into
constexpr int ScanResultBeyondLimits = 6;   // a file past ClamAV's size, depth or file-count limits
constexpr int ScanResultDaemonFailed = 7;   // clamd gave no usable answer (gone, silent, flooding, garbled)
constexpr int ScanResultNotInstalled = 127; // ClamAV's scanner is not installed or could not be started
