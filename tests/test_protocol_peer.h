// A scripted peer for protocol tests: an implementation of the packet frame,
// the block checks and the data encoding of its own (so the engine is
// checked against an independent reading of the wire format), driving the
// far end of a pty pair from a thread of the test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/pty.h"

namespace peer {

// LEN .. end of DATA -> check characters of type bc.
inline std::string check(const std::string &body, int bc) {
    unsigned s = 0;
    for (unsigned char c : body) s += c;
    if (bc == 2) {
        s &= 0xFFF;
        return {char(32 + ((s >> 6) & 0x3F)), char(32 + (s & 0x3F))};
    }
    if (bc == 3) {
        unsigned crc = 0;
        for (unsigned char c : body) {
            crc ^= c;
            for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
        }
        return {char(32 + ((crc >> 12) & 0x0F)), char(32 + ((crc >> 6) & 0x3F)),
                char(32 + (crc & 0x3F))};
    }
    return {char(32 + ((s + ((s & 0xC0) >> 6)) & 0x3F))};
}

inline std::string frame(char type, int seq, const std::string &data, int bc = 1) {
    std::string body;
    const int l = static_cast<int>(data.size()) + bc + 2;
    if (l <= 94) {
        body = {char(32 + l), char(32 + seq), type};
    } else {
        const int x = static_cast<int>(data.size()) + bc;
        std::string h = {' ', char(32 + seq), type, char(32 + x / 95), char(32 + x % 95)};
        body = h + check(h, 1);
    }
    body += data;
    return "\x01" + body + check(body, bc) + "\r";
}

struct Pkt {
    char type = 0;  // 0: nothing valid in time
    int seq = -1;
    std::string data;
    std::string raw;  // MARK .. EOL
};

// Takes the first packet out of buf; S and I use a type-1 check, others bc.
// Damaged frames are dropped; returns nothing while no complete frame is in.
inline std::optional<Pkt> parse(std::string &buf, int bc) {
    for (;;) {
        const auto m = buf.find('\x01');
        if (m == std::string::npos) {
            buf.clear();
            return std::nullopt;
        }
        const auto e = buf.find('\r', m);
        if (e == std::string::npos) {
            buf.erase(0, m);
            return std::nullopt;
        }
        std::string f = buf.substr(m, e - m + 1);
        buf.erase(0, e + 1);
        if (f.size() < 6) continue;
        const char type = f[3];
        const int b = (type == 'S' || type == 'I') ? 1 : bc;
        const int len = static_cast<unsigned char>(f[1]) - 32;
        int dstart, dlen;
        if (len == 0) {
            if (f.size() < 9) continue;
            dstart = 7;
            dlen = (f[4] - 32) * 95 + (f[5] - 32) - b;
        } else {
            dstart = 4;
            dlen = len - b - 2;
        }
        if (dlen < 0 || static_cast<int>(f.size()) != dstart + dlen + b + 1) continue;
        const std::string body = f.substr(1, dstart - 1 + dlen);
        if (f.substr(dstart + dlen, b) != check(body, b)) continue;
        return Pkt{type, f[2] - 32, f.substr(dstart, dlen), f};
    }
}

// Data-field encoding with '#' control prefix, optional '&' eighth-bit and
// '~' repeat prefixes.
inline std::string enc(const std::string &raw, bool e8 = false, bool rp = false) {
    std::string out;
    auto one = [&](unsigned c) {
        std::string u;
        if (e8 && (c & 0x80)) {
            u += '&';
            c &= 0x7F;
        }
        unsigned a = c & 0x7F;
        if (a < 32 || a == 127) {
            u += '#';
            c ^= 64;
            a ^= 64;
        }
        if (a == '#' || (rp && a == '~') || (e8 && a == '&')) u += '#';
        u += char(c);
        return u;
    };
    for (size_t i = 0; i < raw.size();) {
        size_t n = 1;
        while (rp && i + n < raw.size() && raw[i + n] == raw[i] && n < 94) n++;
        const std::string u = one(static_cast<unsigned char>(raw[i]));
        if (rp && n >= 3)
            out += std::string{'~', char(32 + n)} + u;
        else
            for (size_t k = 0; k < n; k++) out += u;
        i += n;
    }
    return out;
}

inline std::string dec(const std::string &f, bool e8 = false, bool rp = false) {
    std::string out;
    for (size_t i = 0; i < f.size();) {
        int n = 1;
        unsigned c = static_cast<unsigned char>(f[i++]);
        if (rp && c == '~' && i + 1 < f.size()) {
            n = static_cast<unsigned char>(f[i++]) - 32;
            c = static_cast<unsigned char>(f[i++]);
        }
        unsigned b8 = 0;
        if (e8 && c == '&' && i < f.size()) {
            b8 = 0x80;
            c = static_cast<unsigned char>(f[i++]);
        }
        if (c == '#' && i < f.size()) {
            c = static_cast<unsigned char>(f[i++]);
            const unsigned a = c & 0x7F;
            if ((a >= 64 && a <= 95) || a == 63) c ^= 64;
        }
        out.append(n, char(c | b8));
    }
    return out;
}

// A parameter string; fields left at their defaults give the 13 characters
// of a fresh program.
struct Params {
    int maxl = 90, timeout = 10, npad = 0, padc = 0, eol = 13;
    char ctlq = '#', ebq = 'Y', bct = '1', rpt = '~';
    int caps = 10, window = 0, longlen = 90;
    std::string str() const {
        return {char(32 + (maxl > 94 ? 94 : maxl)),
                char(32 + timeout),
                char(32 + npad),
                char(padc ^ 64),
                char(32 + eol),
                ctlq,
                ebq,
                bct,
                rpt,
                char(32 + caps),
                char(32 + window),
                char(32 + longlen / 95),
                char(32 + longlen % 95)};
    }
};

// The far end of the line: the master side of a pty pair.
class Line {
  public:
    explicit Line(plx::harness::PtyPair &p) : p_(p) {}

    void send(char type, int seq, const std::string &data, int bc = 1) {
        p_.write(frame(type, seq, data, bc));
    }
    void raw(const std::string &bytes) { p_.write(bytes); }

    // The next valid packet within timeout_ms (type 0 when none).
    Pkt next(int bc, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (auto k = parse(buf_, bc)) return *k;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return {};
            std::string got = p_.read(1, static_cast<int>(left));
            got += p_.read(4096, 5);
            if (strip)
                for (char &c : got) c &= 0x7F;
            buf_ += got;
        }
    }
    // The next packet that is not of the given type.
    Pkt next_not(char skip, int bc, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return {};
            Pkt k = next(bc, static_cast<int>(left));
            if (k.type != skip) return k;
        }
    }
    // Everything said within ms, without parsing.
    std::string quiet(int ms) { return p_.drain(ms, ms * 4); }

    bool strip = false;  // the line has parity: take 7 bits of each byte

  private:
    plx::harness::PtyPair &p_;
    std::string buf_;
};

}  // namespace peer
