// The release of SiftGate that these programs belong to, shown by --version.
#pragma once

inline constexpr const char* SiftGateVersion = "1.0.0";
