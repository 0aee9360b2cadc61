// The far end of a dial-up line, for tests: a modem emulator and the
// computer it reaches.
//
// A Modem runs on the master side of a pty pair, in a thread of its own,
// and plays one modem type's dialogue as such a modem would: it wakes on
// its wake string and answers with its prompt, takes its dialing-mode
// command, reads the dial command (recording the number), and after a
// while answers with the result the test chose, in the type's own words.
// A Hayes modem may echo commands and answer in digits.  Once connected,
// the line goes to the host function, when one is given, in the same
// thread.
//
// login_host() is such a host: it asks "login: " (again after a bare
// carriage return) and "Password: ", gives a "$ " prompt, and runs the
// commands typed there: "echo text", and "pellux args...", which starts the
// real program with a pty of its own as its terminal (so "-l /dev/tty"
// makes it use this line) and joins that pty to the line until the program
// ends.
//
// Every wait is bounded; destructors stop the thread and any program
// started, within a few seconds.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plxtest {

// How a call ends.
enum class Call { connect, busy, nocarrier, nodialtone, ring, error, silent };

struct ModemConfig {
    int type = 8;          // the modem type, numbered as SET MODEM-DIALER numbers them
    bool echo = false;     // echoes what it is sent while in command mode
    bool numeric = false;  // Hayes results in digits
    Call call = Call::connect;
    int answer_ms = 200;        // from the dial command to the result
    std::string connect_text;   // the connect result in place of the type's own
    bool speed_detect = false;  // MICROCOM: only "44445" wakes it, not a carriage return
    bool deaf = false;          // never wakes: answers the wake string with nonsense
};

class Modem {
  public:
    using Host = std::function<void(int fd, const std::atomic<bool> &stop)>;
    Modem(int master, ModemConfig c, Host host = nullptr);
    ~Modem();
    Modem(const Modem &) = delete;
    Modem &operator=(const Modem &) = delete;

    std::string number() const;  // the number the dial command carried; empty before
    std::string heard() const;   // every byte received in command mode
    bool connected() const { return connected_; }
    // Waits up to ms for the modem to have been dialed; false if it never was.
    bool wait_dialed(int ms) const;

  private:
    void run();
    int fd_;
    ModemConfig c_;
    Host host_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex mx_;
    std::string number_, heard_;
    bool dialed_ = false;
    std::thread t_;
};

struct LoginConfig {
    std::string user = "joe";
    std::string password = "secret";
    bool wait_for_cr = false;  // "login: " only once a carriage return has come
    std::string program;       // the binary "pellux" runs
    std::string cwd;           // where it runs
};

// The host's dialogue loop, for Modem's host argument or on a line of its own.
void login_host(int fd, const std::atomic<bool> &stop, const LoginConfig &c);

}  // namespace plxtest
