// Waits and tones on the BIOS timer.
#pragma once

// Waits n ticks of the 18.2 Hz BIOS timer; a negative n waits its absolute
// value, 0 does not wait. A busy loop on the tick counter, as the programs have
// always done it (the machine yields the host CPU inside it).
void pause_ticks(int n);
// Bounds the pauses from now on to total_ticks together: a pause that would
// go past the bound waits what is left of it, and later pauses return at once
// (what they were to show stays on the screen; only the wait goes). A
// negative total lifts the bound (as at start). Tones keep their length: they
// are sounds, not pauses.
void bound_pauses(int total_ticks);
// Sounds the speaker at the frequency (Hz) for that many ticks, through timer
// channel 2 and the speaker port.
void tone(int frequency, int ticks);
