// DOS's system date and time (interrupt 21h functions 2Ah and 2Ch): the host's
// local wall clock, as DOS keeps it.
#pragma once
#include <cstdint>

struct DosDate {
  uint16_t year;  // 1980-2099 (CX)
  uint8_t month;  // 1-12 (DH)
  uint8_t day;    // 1-31 (DL)
};

struct DosTime {
  uint8_t hour;    // 0-23 (CH)
  uint8_t minute;  // 0-59 (CL)
  uint8_t second;  // 0-59 (DH)
};

// Function 2Ah. A host clock outside DOS's range reads as its nearest end.
DosDate dos_get_date();
// Function 2Ch (hundredths are not kept).
DosTime dos_get_time();
