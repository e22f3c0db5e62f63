// Inside the platform: what machine.cpp calls in each device module. Programs
// never include this.
#pragma once
#include <cstddef>
#include <cstdint>

// Start-up, in this order, from machine_start.
void dos_files_start();  // drive table, current drive and directories (may be called again: starts over)
void timer_start();      // tick counter, speaker ports
void video_start();      // adapter, BIOS data video fields, CRT ports, host mirror
void keyboard_start();   // type-ahead buffer, host terminal raw mode
void uart_start();       // UARTs from SGT_COMn / SGT_UART_*, the 8259s
// From machine_start_tool instead of the screen: interrupt 29h writes to the
// host's standard output (tool_console.cpp).
void tool_console_start();
// What a stand-in's console holds goes out to the host (EXEC calls it whenever
// its child pauses, and at the child's end, as it refreshes the screen mirror).
void tool_console_flush();

// Touch point of a port access (ports.cpp): machine_poll on every 16th.
void machine_port_touch();

// Touch point, from machine_poll.
void keyboard_poll();
void uart_poll();
// From machine_idle, before it waits: hands what the UARTs queued to their
// channels, so that the caller never waits for the end of a pause.
void uart_flush();
// From machine_idle with SGT_TIMER=fast, before the skipped tick: hands queued
// output to the UART channels and, while a line may be answering what was just
// sent, waits a few milliseconds of real time for its input.
void uart_idle_fast();

// Waits: the host terminal mirror is brought up to date.
void video_refresh_host();
// Read by machine_idle: sleeps at most that long, waking early when a host
// descriptor registered here (the terminal, a UART channel) has input.
void host_wait_for_input(int max_milliseconds);
void host_watch_input(int fd);
void host_unwatch_input(int fd);

// Termination, from dos_terminate, in this order.
void uart_stop();      // host channels released
void video_stop();     // mirror up to date, terminal restored, SGT_SCREEN_DUMP written
void keyboard_stop();  // terminal mode restored
void timer_stop();     // SGT_TONE_LOG closed

// The console device (CON): what the program writes to handles 1 and 2 while
// they are the console. dos_write hands such writes here (console.cpp).
void console_device_write(uint16_t handle, const uint8_t* data, size_t size);

// Interrupt 21h's built-in service (machine.cpp): 4Ch terminates; the other
// functions the programs call as C++ functions (dos_files.h, dos_exec.h).
void dos_int21(struct Registers& regs);
// dos_exec sets this while it delivers a child's termination through the
// interrupt 21h chain, so that the built-in 4Ch does not end this process.
extern bool dos_child_terminating;
