// Modem dialing.
//
// Principles of operation.  pldial() hangs the line up, conditions it for
// dialing, wakes the modem the way its record says, types the dial
// command at the record's pace and reads the modem's answers until a
// result text says connected or failed.  One alarm (system/console.h)
// bounds every wait: a read without limit ends when it fires, and the
// dialer then takes its failure path with the code of the step that was
// waiting.  After a completed call the line stays open and conditioned;
// after a failed one it is closed.
//
// A line that has no modem-control lines (a pseudo-terminal: a test, a
// modem emulator, a modem behind a network serial server) refuses the
// DTR drop of the hang-up; that refusal is no failure there, and the
// dial goes on.  Where the drop works, DTR is raised again by reopening
// the line, since a modem ignores commands while DTR is low.
#pragma once

#include "system/defs.h"

namespace plx {

// One modem type.  Texts are byte strings; dmode_prompt null means no wait.
struct mdminf {
    int16 dial_time;           // seconds allowed for a call, before the additions below
    const char *pause_chars;   // characters of a number at which the modem pauses
    int16 pause_time;          // seconds added to the call time for each of them
    const char *wake_str;      // sent to wake the modem
    int16 wake_rate;           // ms after each character of wake_str
    const char *wake_prompt;   // the awake modem's answer
    const char *dmode_str;     // sent to enter dialing mode
    const char *dmode_prompt;  // awaited after dmode_str; null: none
    const char *dial_str;      // the dial command, "%s" standing for the number
    int16 dial_rate;           // ms after each character of dmode_str and the dial command
};

// The modem types of SET MODEM-DIALER (mdmtyp, system/line.h); 0 is a
// direct line without modem.
// clang-format off
enum : int16 {
    MD_ATTDTDM = 1, MD_ATTMODEM = 2, MD_CERMETEK = 3, MD_DF03 = 4, MD_DF100 = 5,
    MD_DF200 = 6, MD_GDC = 7, MD_HAYES = 8, MD_PENRIL = 9, MD_RACAL = 10,
    MD_UNKNOWN = 11, MD_USROBOT = 12, MD_VENTEL = 13, MD_CONCORD = 14, MD_ATTUPC = 15,
    MD_ROLM = 16, MD_MICROCOM = 17,
};
// clang-format on
constexpr int NMODEMS = 17;
constexpr int16 MD_NUMERIC = 256;  // added to HAYES when the modem answers in digits

// The record of type n is ptrtab[n - 1].
extern const mdminf *ptrtab[NMODEMS];

// DIAL: 1 when the call completed, 0 otherwise (the reason printed).
int pldial(const char *telnbr);

}  // namespace plx
