// The value of a serial line's setting: options in any order, and each
// refusal in the words the operator reads.
#include "platform/serial_setting.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialSetting, OptionsAreTakenInAnyOrder) {
  struct Case {
    const char* value;
    const char* channel;
    int irq;
    bool has_fifo, utf8, telnet;
  };
  const Case cases[] = {
      {"fd:3", "fd:3", -1, true, false, false},
      {"fd:3,utf8,uart=8250", "fd:3", -1, false, true, false},
      {"fd:3,uart=8250,utf8", "fd:3", -1, false, true, false},
      {"fd:3,irq=4,telnet", "fd:3", 4, true, false, true},
      {"fd:3,telnet,irq=4", "fd:3", 4, true, false, true},
      {"fd:3,utf8,telnet", "fd:3", -1, true, true, true},
      {"/dev/ttyS3,irq=15,uart=16550A", "/dev/ttyS3", 15, true, false, false},
      {"/dev/ttyS3,irq=0", "/dev/ttyS3", 0, true, false, false},
      // A device path may hold commas: the options stop at the first word
      // that is none of them.
      {"/dev/serial/by-path/pci-0,1,utf8", "/dev/serial/by-path/pci-0,1", -1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SerialSetting s;
    EXPECT_EQ(parse_serial_setting(c.value, &s), "");
    EXPECT_EQ(s.channel, c.channel);
    EXPECT_EQ(s.irq, c.irq);
    EXPECT_EQ(s.has_fifo, c.has_fifo);
    EXPECT_EQ(s.utf8, c.utf8);
    EXPECT_EQ(s.telnet, c.telnet);
  }
}

TEST(SerialSetting, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"", "no channel before the options (a device path or fd:N)"},
      {",utf8", "no channel before the options (a device path or fd:N)"},
      {"fd:3,irq=16", "irq= takes an interrupt line from 0 to 15, not \"16\""},
      {"fd:3,irq=", "irq= takes an interrupt line from 0 to 15, not \"\""},
      {"fd:3,irq=4x,utf8", "irq= takes an interrupt line from 0 to 15, not \"4x\""},
      {"fd:3,irq=-1", "irq= takes an interrupt line from 0 to 15, not \"-1\""},
      {"fd:3,utf8,utf8", "utf8 is given twice"},
      {"fd:3,uart=8250,uart=16550a", "uart= is given twice"},
      {"fd:3,irq=3,irq=4", "irq= is given twice"},
      {"fd:3,baud=9600,utf8", "\"baud=9600\" is not an option (irq=N, uart=8250, uart=16550a, utf8, telnet)"},
      {"fd:3,UTF8", "\"UTF8\" is not an option (irq=N, uart=8250, uart=16550a, utf8, telnet)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SerialSetting s;
    s.channel = "untouched";
    EXPECT_EQ(parse_serial_setting(c.value, &s), c.error);
    EXPECT_EQ(s.channel, "untouched");
  }
}

}  // namespace
