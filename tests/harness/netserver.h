// A TCP server inside a test: one connection, raw or TELNET.
//
// It listens on a loopback address (127.0.0.1 or ::1) at a port of the
// system's choosing and serves the first client in a thread of its own.
// What the client sends, decoded when TELNET, goes to the bridge descriptor
// (a pty master, whose slave another program uses as its line) or is kept
// for received(); what the bridge gives, or say() queues, goes to the client,
// IAC doubled when TELNET.  As a TELNET server it answers the options a
// client asks for (binary and com-port control as told), offers its own echo,
// and records every com-port (RFC 2217) command, answering each as a port
// server would.  drop_after(n) closes the connection once n bytes have come
// from the client: a server that goes away in the middle of a transfer.
// Every wait is bounded; the destructor stops the thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plx::harness {

struct NetOptions {
    bool telnet = false;
    bool binary = true;              // agree to binary transmission
    bool comport = true;             // agree to com-port control
    std::int32_t portspeed = 57600;  // the speed of the "port" behind it
};

struct ComCmd {
    int code;  // client to server, 0..12
    std::vector<unsigned char> value;
};

class NetServer {
  public:
    NetServer(const char *addr, NetOptions o);
    ~NetServer();
    NetServer(const NetServer &) = delete;
    NetServer &operator=(const NetServer &) = delete;

    bool ok() const { return lfd_ >= 0; }
    int port() const { return port_; }
    // "tcp://127.0.0.1:P", "telnet://[::1]:P", as the options say.
    std::string url() const;

    void bridge(int fd) { bridge_ = fd; }  // before start()
    void drop_after(std::size_t n) { dropafter_ = n; }
    void start();  // accept and serve, in the thread

    bool connected(int timeout_ms) const;
    bool closed(int timeout_ms) const;  // the connection has ended
    std::string received() const;       // without a bridge: what the client sent
    std::string wait_received(std::size_t n, int timeout_ms) const;
    void say(const std::string &bytes);  // to the client
    void hangup() { hang_ = true; }      // the server ends the connection
    std::vector<ComCmd> comcmds() const;
    bool wait_comcmd(int code, int timeout_ms) const;
    // Option answers the client gave: "DO 1" and the like, in order.
    std::vector<std::string> answers() const;

  private:
    void serve();
    void fromclient(const unsigned char *b, std::size_t n);
    void toclient(const unsigned char *b, std::size_t n, bool escape);
    void negotiate(unsigned char verb, unsigned char opt);
    void subneg();

    NetOptions o_;
    int lfd_ = -1, cfd_ = -1, bridge_ = -1, port_ = 0;
    bool v6_ = false;
    std::size_t dropafter_ = 0, fromcount_ = 0;
    std::atomic<bool> stop_{false}, connected_{false}, closed_{false}, hang_{false};
    std::thread th_;
    mutable std::mutex m_;
    std::string received_, pending_;
    std::vector<ComCmd> cmds_;
    std::vector<std::string> answers_;
    // TELNET decoding
    int state_ = 0;
    unsigned char verb_ = 0;
    std::vector<unsigned char> sb_;
    bool us_[256] = {}, him_[256] = {};
};

}  // namespace plx::harness
