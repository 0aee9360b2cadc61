// Serial devices by name: the list SET LINE offers and SHOW LINES prints.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "system/defs.h"
#include "system/devlist.h"
#include "tests/harness/run.h"

using namespace plxtest;
namespace fs = std::filesystem;

namespace {

// A dev/ and sys/ tree as a machine with an FTDI adapter, a CDC modem and
// two UARTs (and one port without a UART) shows them.
struct FakeTree {
    TempDir root, locks;
    FakeTree() {
        const std::string r = root.path();
        for (const char *d : {"/dev/serial/by-id", "/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0",
                              "/sys/devices/usb1/1-2/1-2:1.0", "/sys/class/tty/ttyS0",
                              "/sys/class/tty/ttyS1", "/sys/class/tty/ttyS10"})
            fs::create_directories(r + d);
        for (const char *f :
             {"ttyS0", "ttyS1", "ttyS10", "ttySAC0", "ttyUSB0", "ttyUSBx", "ttyACM0"})
            write_file(r + "/dev/" + f, "");
        fs::create_symlink("../../ttyUSB0",
                           r + "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0");
        fs::create_symlink("../../ttyS9", r + "/dev/serial/by-id/usb-gone-if00");  // dangling
        write_file(r + "/sys/class/tty/ttyS0/type", "4\n");
        write_file(r + "/sys/class/tty/ttyS1/type", "0\n");
        write_file(r + "/sys/class/tty/ttyS10/type", "4\n");
        write_file(r + "/sys/devices/usb1/1-1/product", "FT232R USB UART\n");
        write_file(r + "/sys/devices/usb1/1-2/product", "Pico\n");
        fs::create_symlink("../../../../../bus/usb-serial/drivers/ftdi_sio",
                           r + "/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0/driver");
        fs::create_symlink("../../../../bus/usb/drivers/cdc_acm",
                           r + "/sys/devices/usb1/1-2/1-2:1.0/driver");
        for (const char *t : {"ttyUSB0", "ttyACM0"})
            fs::create_directories(r + "/sys/class/tty/" + std::string(t));
        fs::create_symlink("../../../devices/usb1/1-1/1-1:1.0/ttyUSB0",
                           r + "/sys/class/tty/ttyUSB0/device");
        fs::create_symlink("../../../devices/usb1/1-2/1-2:1.0",
                           r + "/sys/class/tty/ttyACM0/device");
        char pid[16];
        std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        write_file(locks.file("LCK..ttyACM0"), pid);
        write_file(locks.file("LCK..ttyUSB0"), "   9999999\n");  // no such process
    }
};

}  // namespace

TEST(DevList, FakeTreeInOrderWithWhatSysfsSays) {
    FakeTree t;
    plx::copystr(plx::ttdevroot, t.root.path().c_str());
    ::setenv("PELLUX_LOCKDIR", t.locks.path().c_str(), 1);
    plx::ttdev d[plx::TTDEVMAX];
    const int n = plx::ttdevices(d, plx::TTDEVMAX);
    const struct {
        const char *name, *help;
        bool used;
    } want[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0",
         "FT232R USB UART (ftdi_sio) ttyUSB0", false},
        {"/dev/ttyS0", "", false},
        {"/dev/ttyS10", "", false},
        {"/dev/ttyUSB0", "FT232R USB UART (ftdi_sio)", false},
        {"/dev/ttyACM0", "Pico (cdc_acm)", true},
    };
    ASSERT_EQ(n, static_cast<int>(std::size(want)));
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(d[i].name, want[i].name);
        EXPECT_STREQ(d[i].help, want[i].help);
        EXPECT_EQ(d[i].pid, want[i].used ? static_cast<int>(::getpid()) : 0);
    }
    // A list that is full stops there.
    EXPECT_EQ(plx::ttdevices(d, 2), 2);
}

// The machine's own /dev: whatever is there (often nothing) is listed,
// and each name listed exists.
TEST(DevList, RealDevListsWhatExists) {
    plx::ttdevroot[0] = '\0';
    ::unsetenv("PELLUX_DEVROOT");
    plx::ttdev d[plx::TTDEVMAX];
    const int n = plx::ttdevices(d, plx::TTDEVMAX);
    ASSERT_GE(n, 0);
    for (int i = 0; i < n; i++) {
        struct stat st;
        EXPECT_EQ(::stat(d[i].name, &st), 0) << d[i].name;
    }
    TempDir dir;
    auto r = run_in(dir, {}, "show lines\nshow status\n");
    EXPECT_NE(r.out.find("Serial lines:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" SUCCESS"), std::string::npos) << r.out;
    if (n == 0) {
        EXPECT_NE(r.out.find(" none found\n"), std::string::npos) << r.out;
    }
}

// SHOW LINES, SET LINE ? and ESC completion at the prompt, over the tree.
TEST(DevList, ShowLinesAndSetLineOfferTheDevices) {
    FakeTree t;
    RunOptions o = in_dir(t.root);
    o.env.push_back({"PELLUX_DEVROOT", t.root.path()});
    o.env.push_back({"PELLUX_LOCKDIR", t.locks.path()});
    o.input = "show lines\n";
    auto r = run(o);
    const std::string want = "\nSerial lines:\n"
                             " /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0\n"
                             "     FT232R USB UART (ftdi_sio) ttyUSB0\n"
                             " /dev/ttyS0\n"
                             " /dev/ttyS10\n"
                             " /dev/ttyUSB0\n"
                             "     FT232R USB UART (ftdi_sio)\n"
                             " /dev/ttyACM0\n"
                             "     Pico (cdc_acm)\n"
                             "     in use by process " +
                             std::to_string(::getpid()) + "\nReconnect in CONNECT: on\n\n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;

    o.input = "set line ?/dev/ttyA\t\rexit\r";  // TAB: ESC would start a key sequence here
    o.wait_for = "Pellux>";
    auto p = run_pty(o);
    ASSERT_FALSE(p.timed_out) << p.out;
    EXPECT_NE(p.out.find("Device name, or one of these:"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find(" /dev/ttyACM0                     Pico (cdc_acm), in use by process"),
              std::string::npos)
        << p.out;
    EXPECT_NE(p.out.find(" /dev/ttyS10 "), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("set line /dev/ttyACM0 "), std::string::npos) << "completed: " << p.out;
}
