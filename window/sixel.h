// Sixel pictures of the plot list, for the terminals that draw them: the
// terminal front end shows the Tektronix picture inline where its terminal
// says (in its primary device attributes) that it can.
#pragma once

#include <atomic>
#include <string>

namespace plx {

// What the user's terminal said of itself: -1 nothing yet, 0 no sixel
// graphics, 1 sixel graphics.  Set by the key decoder from the reply.
extern std::atomic<int> term_sixel;

// The parameters of a primary device-attributes reply ("?62;4;22"): true
// when 4 (sixel graphics) is among them.
bool da_sixel(const char *params);

// The plot list drawn into w by h pixels, as one sixel image (DCS ... ST):
// lines in the tube's green on black, text left out.  The height is rounded
// down to whole six-pixel bands; "" when nothing of it would be left.
std::string plot_sixel(int w, int h);

}  // namespace plx
