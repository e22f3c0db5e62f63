// Emulates DOS's clock services, interrupt 21h functions 2Ah (get date) and
// 2Ch (get time), from the host's local wall clock.
#include "platform/dos_clock.h"

#include "platform/host_clock.h"
#include "platform/host_files.h"

namespace {

// DOS's get-date range: 1 January 1980 to 31 December 2099.
constexpr int FirstYear = 1980;
constexpr int LastYear = 2099;

}  // namespace

DosDate dos_get_date() {
  const HostLocalTime t = host_local_time(host_wall_clock_seconds());
  if (t.year < FirstYear) return DosDate{FirstYear, 1, 1};
  if (t.year > LastYear) return DosDate{LastYear, 12, 31};
  return DosDate{uint16_t(t.year), uint8_t(t.month), uint8_t(t.day)};
}

DosTime dos_get_time() {
  const HostLocalTime t = host_local_time(host_wall_clock_seconds());
  return DosTime{uint8_t(t.hour), uint8_t(t.minute), uint8_t(t.second)};
}
