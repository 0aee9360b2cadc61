// The serial devices present, by name, for SET LINE's completion and
// SHOW LINES.
//
// First the stable names under /dev/serial/by-id, then /dev/ttyS* (those
// with a UART behind them, as sysfs says), /dev/ttyUSB* and /dev/ttyACM*.
// Each comes with what sysfs tells of it (the USB product and the driver)
// and the process that holds it, when a live lock file names one.
#pragma once

#include "system/defs.h"

namespace plx {

// Where the list is read: "" for the system itself, else a directory
// holding a dev/ and a sys/ tree of the same shape.  Taken from the
// environment variable PELLUX_DEVROOT at the first listing when empty.
extern char ttdevroot[256];

struct ttdev {
    char name[160];  // as it is opened: "/dev/serial/by-id/usb-...", "/dev/ttyUSB0"
    char help[160];  // "FT232R USB UART (ftdi_sio) ttyUSB0", or "" when sysfs says nothing
    int pid;         // the live process whose lock file holds it, 0 none
};
constexpr int TTDEVMAX = 64;  // devices listed at most

// The devices present into out (at most max); their count.
int ttdevices(ttdev *out, int max);

}  // namespace plx
