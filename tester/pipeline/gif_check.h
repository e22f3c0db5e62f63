// The GIF check of one picture (the upload, or a file of the work directory):
// the header, the operator's minimum resolution and the block structure up to
// the trailer; a picture that fails ends the pass in the holding directory.
#pragma once
#include <cstdint>
#include <string>

#include "tester/run_state.h"

// Results of check_gif.
constexpr int GifPassed = 0;
constexpr int GifDamaged = -1;        // not a GIF, cannot be read, header fault, cut short
constexpr int GifUnknownBlock = -2;   // a byte where a block should start that starts none
constexpr int GifBelowMinimum = -10;  // width x height + colours below min_gif_number

// The picture check. Reads the file once from start to trailer through a
// fixed buffer (memory does not grow with the picture). Sets
// gif_resolution_text ("640x480x256") as soon as the header behind a right
// signature has been read; leaves it alone otherwise.
int check_gif(RunState& state /* IN/OUT */, const std::string& path);

// The resolution number of a picture: width x height + colours, in 64 bits so
// that no picture (65535 x 65535 x 256 at most) wraps.
int64_t gif_resolution_number(uint16_t width, uint16_t height, int colours);

// The stage step for one picture: messages, and for a picture that fails the
// report, the holding directory and the fail file; returns only when the
// picture passed.
StageEnd test_gif(RunState& state, const std::string& path);
