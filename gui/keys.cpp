// Qt key presses to the window system's character messages.
#include "gui/keys.h"

#include <array>

#include <QList>

#include "window/keyboard.h"

namespace plx {

namespace {

// Flags of a character message.
enum : std::uint32_t {
    KC_CHAR = 0x01,
    KC_VIRTUALKEY = 0x02,
    KC_SHIFT = 0x08,
    KC_CTRL = 0x10,
    KC_ALT = 0x20
};

constexpr unsigned SHIFT = Qt::ShiftModifier, CTRL = Qt::ControlModifier, ALT = Qt::AltModifier,
                   KEYPAD = Qt::KeypadModifier;

struct vkrow {
    int qt, vk;
};
// The window system's virtual keys.  F12 is the Print Screen key, as in
// the terminal front end: desktops keep Print for themselves.
// clang-format off
constexpr vkrow vkeys[] = {
    {Qt::Key_Backspace, 5},   {Qt::Key_Tab, 6},        {Qt::Key_Backtab, 7},
    {Qt::Key_Return, 8},      {Qt::Key_Shift, 9},      {Qt::Key_Control, 10},
    {Qt::Key_Alt, 11},        {Qt::Key_AltGr, 12},     {Qt::Key_Pause, 13},
    {Qt::Key_CapsLock, 14},   {Qt::Key_Escape, 15},    {Qt::Key_Space, 16},
    {Qt::Key_PageUp, 17},     {Qt::Key_PageDown, 18},  {Qt::Key_End, 19},
    {Qt::Key_Home, 20},       {Qt::Key_Left, 21},      {Qt::Key_Up, 22},
    {Qt::Key_Right, 23},      {Qt::Key_Down, 24},      {Qt::Key_Print, 25},
    {Qt::Key_SysReq, 25},     {Qt::Key_F12, 25},       {Qt::Key_Insert, 26},
    {Qt::Key_Delete, 27},     {Qt::Key_ScrollLock, 28}, {Qt::Key_NumLock, 29},
    {Qt::Key_Enter, 30},      {Qt::Key_F1, 32},        {Qt::Key_F2, 33},
    {Qt::Key_F3, 34},         {Qt::Key_F4, 35},        {Qt::Key_F5, 36},
    {Qt::Key_F6, 37},         {Qt::Key_F7, 38},        {Qt::Key_F8, 39},
    {Qt::Key_F9, 40},         {Qt::Key_F10, 41},       {Qt::Key_F11, 42},
};

// Keypad keys: the key Qt reports with Num Lock on (a digit) and off.
struct padrow {
    int on, off, scan;
};
constexpr padrow padkeys[] = {
    {Qt::Key_7, Qt::Key_Home, SC_KP7},       {Qt::Key_8, Qt::Key_Up, SC_KP8},
    {Qt::Key_9, Qt::Key_PageUp, SC_KP9},     {Qt::Key_4, Qt::Key_Left, SC_KP4},
    {Qt::Key_5, Qt::Key_Clear, SC_KP5},      {Qt::Key_6, Qt::Key_Right, SC_KP6},
    {Qt::Key_1, Qt::Key_End, SC_KP1},        {Qt::Key_2, Qt::Key_Down, SC_KP2},
    {Qt::Key_3, Qt::Key_PageDown, SC_KP3},   {Qt::Key_0, Qt::Key_Insert, SC_KP0},
    {Qt::Key_Period, Qt::Key_Delete, SC_KPDOT}, {Qt::Key_Comma, 0, SC_KPDOT},
    // Keys that are the same whatever Num Lock says.
    {0, Qt::Key_Minus, SC_KPMINUS},          {0, Qt::Key_Plus, SC_KPPLUS},
    {0, Qt::Key_Asterisk, SC_KPSTAR},        {0, Qt::Key_Slash, SC_KPSLASH},
};

// PC scan codes of the printable ASCII characters (shifted symbols share
// their key's), which a key pressed with Alt reports.
struct scanrow {
    const char *keys;
    int first;
};
constexpr scanrow scanrows[] = {
    {"1234567890-=", 0x02},  {"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E},
    {"\\zxcvbnm,./", 0x2B},  {"!@#$%^&*()_+", 0x02}, {"QWERTYUIOP{}", 0x10},
    {"ASDFGHJKL:\"~", 0x1E}, {"|ZXCVBNM<>?", 0x2B},  {" ", 0x39},
};
// clang-format on
constexpr std::array<std::uint8_t, 128> makescans() {
    std::array<std::uint8_t, 128> t{};
    for (const auto &r : scanrows)
        for (int i = 0; r.keys[i]; i++)
            t[static_cast<std::uint8_t>(r.keys[i])] = static_cast<std::uint8_t>(r.first + i);
    return t;
}
constexpr auto scancodes = makescans();

std::uint32_t mp1of(std::uint32_t flags, int scan) {
    return flags | static_cast<std::uint32_t>(scan & 0xFF) << 24;
}
std::uint32_t mp2of(unsigned ch, int vk) {
    return (ch & 0xFFFF) | static_cast<std::uint32_t>(vk) << 16;
}

void addutf8(qtkeys &out, char32_t u) {
    if (u < 0x80) {
        out.add(static_cast<int>(u));
    } else if (u < 0x800) {
        out.add(static_cast<int>(0xC0 | u >> 6));
        out.add(static_cast<int>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.add(static_cast<int>(0xE0 | u >> 12));
        out.add(static_cast<int>(0x80 | (u >> 6 & 0x3F)));
        out.add(static_cast<int>(0x80 | (u & 0x3F)));
    } else {
        out.add(static_cast<int>(0xF0 | u >> 18));
        out.add(static_cast<int>(0x80 | (u >> 12 & 0x3F)));
        out.add(static_cast<int>(0x80 | (u >> 6 & 0x3F)));
        out.add(static_cast<int>(0x80 | (u & 0x3F)));
    }
}

}  // namespace

qtkeys qtkeyevents(int key, unsigned mods, const QString &text) {
    qtkeys out;
    const unsigned ch = text.isEmpty() ? 0 : text.at(0).unicode();
    if (mods & KEYPAD) {
        for (const auto &p : padkeys) {
            if (key != p.on && key != p.off) continue;
            if (p.on && key == p.on) kbd_numlock = 1;
            if (p.on && key == p.off) kbd_numlock = 0;
            const std::uint32_t f = ch ? std::uint32_t(KC_CHAR) : 0;
            out.add(DecodePMChar(mp1of(f, p.scan), mp2of(ch, 0)));
            return out;
        }
    }
    for (const auto &v : vkeys) {
        if (v.qt != key) continue;
        int vk = v.vk;
        if (vk == 13 && (mods & CTRL)) vk = 4;  // Ctrl+Pause is Break
        std::uint32_t f = KC_VIRTUALKEY | (mods & SHIFT ? std::uint32_t(KC_SHIFT) : 0);
        if (ch) f |= KC_CHAR;
        out.add(DecodePMChar(mp1of(f, 0), mp2of(ch, vk)));
        return out;
    }
    const bool ctrl = mods & CTRL, alt = mods & ALT;
    if (ctrl && !alt && key >= 0x40 && key <= 0x5F) {
        out.add(DecodePMChar(mp1of(KC_CTRL, 0), mp2of(static_cast<unsigned>(key), 0)));
        return out;
    }
    if (alt && !ctrl && ch >= 0x20 && ch < 0x7F) {
        out.add(DecodePMChar(mp1of(KC_ALT, scancodes[ch]), mp2of(ch, 0)));
        return out;
    }
    if (ctrl || alt) return out;  // no character of its own
    for (char32_t u : text.toUcs4()) {
        if (u < 0x80)
            out.add(DecodePMChar(mp1of(KC_CHAR, u < 0x80 ? scancodes[u] : 0), mp2of(u, 0)));
        else
            addutf8(out, u);
    }
    return out;
}

}  // namespace plx
