// HELP: a short text for each command, SET parameter and REMOTE command.
//
// Single texts and lists wait for the confirmation before they print; the
// multi-line syntax summaries print at once and ignore the rest of the line.
#include <cstring>

#include "command/cmd.h"
#include "protocol/params.h"
#include "settings/setcmd.h"
#include "system/files.h"
#include "system/line.h"
#include "system/output.h"

namespace plx {

namespace {

// Lists end at an empty entry.
constexpr const char *tophlp[] = {
    "Type ? at the prompt for a list of commands; type help x for help about\n",
    "command x.  While typing a command, these keys help:\n",
    "\n",
    "  DEL, RUBOUT, BACKSPACE, CTRL-H: Delete the most recent character typed.\n",
    "  CTRL-W:  Delete the most recent word typed.\n",
    "  CTRL-U:  Delete the current line.\n",
    "  CTRL-R:  Redisplay the current line.\n",
    "  ?        Show a menu of what may be typed in the current field.\n",
    "  ESC      (or TAB) Complete the current keyword or file name.\n",
    "  \\        (backslash) Take the following character literally.\n",
    "\n",
    "Type pellux -h at system command level for the command-line options.\n",
    "",
};

constexpr const char *hmxxlg[] = {
    "Record information in a log file:\n\n",
    " debugging     Debugging information, to help track down bugs in the\n",
    "               Pellux program (default log name is debug.log)\n\n",
    " packets       Pellux packets, for help with protocol problems\n",
    "               (default log name is packet.log)\n\n",
    " session       Terminal session, during CONNECT command\n",
    "               (default log name is session.log)\n\n",
    " transactions  Names and statistics about files transferred\n",
    "               (default log name is transact.log)\n",
    "",
};

constexpr const char *hmxxrc[] = {
    "Syntax: receive [filespec]\n\n",
    "Wait for a file to arrive from the other Pellux, which must be given a\n",
    "SEND command.  If the optional filespec is given, the (first) incoming\n",
    "file will be stored under that name, otherwise it will be stored under\n",
    "the name it arrives with.\n",
    "",
};

constexpr const char *hmxxscr[] = {
    "Syntax: script text\n\n",
    "Login to a remote system using the text provided.\n",
    "A login script is a sequence of the form:\n\n",
    "  expect send [expect send] . . .\n\n",
    "where 'expect' is a prompt or message to be issued by the remote site, and\n",
    "'send' is the names, numbers, etc, to return.  The send may also be the\n",
    "keyword EOT, to send control-d, or BREAK, to send a break signal.\n",
    "Letters in send may be prefixed by ~ to send special characters.  These\n",
    "are:\n",
    "  ~b backspace, ~s space, ~q '?', ~n linefeed, ~r return, ~c don't\n",
    "  append a return, and ~o[o[o]] for octal of a character.\n",
    "Sent strings are followed by ~r (not ~n)\n",
    "unless they end with ~c.  Only the last 7 characters in each expect are\n",
    "matched.  A null expect, e.g. ~0 or two adjacent dashes, causes a short\n",
    "delay.  If you expect that a sequence might not arrive,\n",
    "conditional sequences may be expressed in the form:\n\n",
    "  -send-expect[-send-expect[...]]\n\n",
    "where dashed sequences are followed as long as previous expects fail.\n",
    "",
};

constexpr const char *hmhset[] = {
    "The SET command is used to establish various communication or file\n",
    "parameters.  The SHOW command can be used to display the values of\n",
    "SET parameters.  Help is available for each individual parameter;\n",
    "type help set ? to see what's available.\n",
    "",
};

constexpr const char *hmhrmt[] = {
    "The REMOTE command is used to send file management instructions to a\n",
    "remote Pellux server.  There should already be a Pellux running in server\n",
    "mode on the other end of the currently selected line.  Type remote ? to\n",
    "see a list of available remote commands.  Type help remote x to get\n",
    "further information about a particular remote command x.\n",
    "",
};

// The multi-line summaries, one text per line.
constexpr const char *hldef[] = {
    "Syntax: DEFINE name command, command, command, ...",
    "Defines a Pellux macro: a list of Pellux commands separated by commas.",
    "Run it with DO name, or by typing its name, with optional arguments.",
    "",
};
constexpr const char *hlpau[] = {
    "Syntax:  PAUSE n",
    "Example: PAUSE 3",
    "Waits n seconds.  If the wait is interrupted from the keyboard,",
    "FAILURE is set, otherwise SUCCESS.",
    "",
};
constexpr const char *hltra[] = {
    "Syntax: TRANSMIT file n",
    "Raw upload: sends the file a line at a time (text) or a character at a",
    "time, waiting after each line for the turnaround character whose decimal",
    "value is n (10, line feed, by default; 0 means no waiting).  Ctrl-C",
    "interrupts the transmission.",
    "",
};
constexpr const char *hlxla[] = {
    "Syntax: TRANSLATE file1 file2",
    "Translates file1 from the character set of the last SET FILE",
    "CHARACTER-SET into the character set of the last SET TRANSFER",
    "CHARACTER-SET, and stores the result in file2.",
    "",
};
constexpr const char *hlif[] = {
    "Syntax: IF [NOT] condition command",
    "Runs the command when the condition is true (or, with NOT, false).",
    "Conditions:",
    "  SUCCESS             the previous command succeeded",
    "  FAILURE             the previous command failed",
    "  DEFINED variable    the macro or variable has a value",
    "  COUNT               the loop counter, decremented first, is above 0",
    "  EXIST file          the file exists",
    "  EQUAL s1 s2         the two strings are equal",
    "  = n1 n2             the two numbers are equal",
    "  < n1 n2             n1 is less than n2",
    "  > n1 n2             n1 is greater than n2",
    "",
};
constexpr const char *hlaskq[] = {
    "Syntax:  ASKQ variablename prompt",
    "Example: ASKQ \\%p { Password:}",
    "Like ASK, but the characters typed are not echoed.",
    "",
};
constexpr const char *hlinc[] = {
    "Syntax:  INCREMENT variablename",
    "Adds one to a \\% variable whose value is numeric.",
    "",
};
constexpr const char *hldec[] = {
    "Syntax:  DECREMENT variablename",
    "Subtracts one from a \\% variable whose value is numeric.",
    "",
};
constexpr const char *hlwai[] = {
    "Syntax:  WAIT n [modem-signal(s)]",
    "Example: WAIT 5 \\cd \\cts",
    "Waits up to n seconds for all the given modem signals to be present.",
    "FAILURE is set if they do not come in time or a key is pressed.",
    "Signals: \\cd (carrier detect), \\dsr (data set ready), \\cts (clear to send)",
    "Warning: This command does not work yet, signals are ignored.",
    "",
};
constexpr const char *hlver[] = {
    "Displays the program version number.",
    "",
};

// HELP SET LINE adds these when the program starts in remote mode.
constexpr const char *hslnr[] = {
    "In remote mode the line is the console; naming another line puts Pellux\n",
    "in local mode, where it talks to the other system through that line.\n",
    "For a modem line, set modem-dialer first, then set speed, and dial.\n",
    "",
};

void prlist(const char *const *s) {
    for (; **s; s++) printf("%s", *s);
}

int hlines(const char *const *s) {
    for (; **s; s++) printf("%s\n", *s);
    return 0;
}

int notyet() {
    int x = cmcfm();
    if (x < 0) return x;
    printf("Not available yet - %s\n", cmdbuf);
    return 0;
}

}  // namespace

int hmsg(const char *s) {
    int x = cmcfm();
    if (x < 0) return x;
    printf("%s\n", s);
    return 0;
}

int hmsga(const char *const *s) {
    int x = cmcfm();
    if (x < 0) return x;
    prlist(s);
    printf("\n");
    return 0;
}

int dohlp(int x) {
    int y, z;
    if (x < 0) return x;
    switch (x) {
    case XXASK:
        return hmsg("Syntax:  ASK variablename prompt\n"
                    "Example: ASK \\%n { What is your name\\? }\n"
                    "Issues the prompt and assigns what you type to the variable.");
    case XXASKQ: return hlines(hlaskq);
    case XXASS:
        return hmsg("Syntax:  ASSIGN variablename string\n"
                    "Example: ASSIGN \\%a \\%b\n"
                    "Assigns the current value of the string to the variable (DEFINE\n"
                    "stores the string itself, unexpanded).");
    case XXBYE: return hmsg("Shut down and log out a remote Pellux server");
    case XXCLE: return hmsg("Clear the serial port input buffer.");
    case XXCLS:
        return hmsg("Close one of the following logs:\n"
                    " session, transaction, packet, debugging -- 'help log' for further info.");
    case XXCOM: return hmsg("Introduce a comment.  Beginning of command line only.");
    case XXCON:
        return hmsg("Connect to a remote system via the device and speed most recently\n"
                    "chosen with SET LINE and SET SPEED.  Type the escape character\n"
                    "followed by C to get back, or followed by ? for a list of\n"
                    "CONNECT-mode escape commands.");
    case XXCWD: return hmsg("Change Working Directory, as the shell's 'cd' command does");
    case XXDEC: return hlines(hldec);
    case XXDEF: return hlines(hldef);
    case XXDEL: return hmsg("Delete a local file or files");
    case XXDIAL:
        return hmsg("Dial a number using the modem chosen with SET MODEM-DIALER, on the\n"
                    "line chosen with SET LINE, at the speed chosen with SET SPEED: first\n"
                    "give those commands, then DIAL with the number.");
    case XXDIR: return hmsg("Display a directory of local files");
    case XXDO:
        return hmsg("Run a macro that was defined with DEFINE.  The word DO may be\n"
                    "omitted.  Words after the macro name become the arguments\n"
                    "\\%1, \\%2, ... of the macro.");
    case XXECH:
        return hmsg("Display the rest of the command on the terminal, useful in command\n"
                    "files.  Backslash codes such as \\7 (bell) may be used.");
    case XXEXI:
    case XXQUI: return hmsg("Exit from the Pellux program, closing any open logs.");
    case XXFIN: return hmsg("Tell the remote Pellux server to shut down without logging out.");
    case XXGET:
        return hmsg("Format: 'get filespec'.  Tell the remote Pellux server to send the\n"
                    "named files.  If the filespec is omitted, you are prompted for the\n"
                    "remote and local names separately.");
    case XXGOTO:
        return hmsg("In a TAKE file or macro, go to the given label.  A label is a word\n"
                    "at the left margin beginning with a colon (:).");
    case XXHAN: return hmsg("Hang up the phone.");
    case XXHLP: return hmsga(tophlp);
    case XXIF: return hlines(hlif);
    case XXINC: return hlines(hlinc);
    case XXINP:
        return hmsg("Syntax: INPUT n string\n"
                    "Waits up to n seconds for the string to arrive on the communication\n"
                    "line.  For use with IF SUCCESS and IF FAILURE.");
    case XXLBL:
        return hmsg("Introduce a label, like :loop, for use with GOTO in TAKE files or macros.");
    case XXLOG: return hmsga(hmxxlg);
    case XXOUT:
        return hmsg("Send the string on the current communication line, as if it were\n"
                    "typed in CONNECT mode.");
    case XXPAU: return hlines(hlpau);
    case XXPWD: return hmsg("Print the name of my current working directory.");
    case XXREC: return hmsga(hmxxrc);
    case XXREI:
        return hmsg("Syntax: REINPUT n string\n"
                    "Looks for the string in the text already read by the last INPUT\n"
                    "command, setting SUCCESS or FAILURE.  n must be given but is ignored.");
    case XXREM:
        y = cmkey(remcmd, nrmt, "Remote command", "", xxstring);
        if (y == cm_invalid || y == cm_reparse) return y;
        if ((z = cmcfm()) < 0) return z;
        return dohrmt(y);
    case XXSCRI: return hmsga(hmxxscr);
    case XXSEN:
        return hmsg("Format: 'send file1 [file2]'.  File1 may contain wildcard characters\n"
                    "'*' or '?'.  If no wildcards, then file2 may be used to specify the\n"
                    "name file1 is sent under; if file2 is omitted, file1 is sent under\n"
                    "its own name.");
    case XXSER:
        return hmsg("Enter server mode on the currently selected line.  All further\n"
                    "commands will be taken in packet form from the other system.\n"
                    "REMOTE HOST commands are refused unless ENABLE HOST was given:\n"
                    "they run any shell command for whoever is at the other end.\n"
                    "DISABLE turns off the other services; SHOW SERVER lists them.");
    case XXSET:
        y = cmkey(prmtab, nprm, "Parameter", "", xxstring);
        if (y == cm_invalid || y == cm_reparse) return y;
        if ((z = cmcfm()) < 0) return z;
        return dohset(y);
    case XXSHE:
        return hmsg("Issue a command to the shell (/bin/sh); with none, start your own\n"
                    "shell ($SHELL), and come back to Pellux when it exits.");
    case XXSHO:
        return hmsg("Display current values of SET parameters, by category; type\n"
                    "SHOW ? for a list of the categories.\n"
                    "SHOW LINES lists the serial devices present: their stable names\n"
                    "under /dev/serial/by-id, then ttyS, ttyUSB and ttyACM ports, with\n"
                    "the product and driver the system names and the process using one.");
    case XXSPA: return hmsg("Display disk usage in current device, directory");
    case XXSTA: return hmsg("Display statistics about most recent file transfer");
    case XXSTO:
        return hmsg("Stop the current macro or TAKE file and all the ones it was called\n"
                    "from, and return to the Pellux prompt.");
    case XXTAK:
        return hmsg("Take Pellux commands from the named file.  Pellux command files may\n"
                    "themselves contain TAKE commands.");
    case XXTRA: return hlines(hltra);
    case XXTYP:
        return hmsg("Display a file on the screen.  Ctrl-S pauses the display, Ctrl-Q\n"
                    "resumes it, Ctrl-C returns to the Pellux prompt.");
    case XXXLA: return hlines(hlxla);
    case XXEND:
        return hmsg("Exit from the current macro or TAKE file, back to wherever invoked from.");
    case XXVER: return hlines(hlver);
    case XXWAI: return hlines(hlwai);
    default: return notyet();
    }
}

int dohset(int x) {
    if (x == cm_empty) {
        prlist(hmhset);
        printf("\n");
        return 0;
    }
    if (x < 0) return x;
    const param *p = setparam(x);
    if (!p || !p->help) {
        printf("Not available yet - %s\n", cmdbuf);
    } else if (p->code == XYLINE) {
        printf("%s%s.\n", p->help, dftty);
        if (!dfloc) prlist(hslnr);
        puts("A device path (set line ? lists the serial devices present), or\n"
             " tcp://HOST:PORT       a TCP connection,\n"
             " telnet://HOST[:PORT]  TELNET, with the server's serial port speed\n"
             "                       and settings when it offers com-port control,\n"
             " exec:COMMAND          a program on a terminal of its own.\n"
             "set line reconnect on (or off): when the device goes away during\n"
             "CONNECT, wait for it to come back under its name and go on.\n");
    } else {
        puts(p->help);
    }
    return 0;
}

int dohrmt(int x) {
    int y;
    if (x == cm_empty) {
        prlist(hmhrmt);
        printf("\n");
        return 0;
    }
    if (x < 0) return x;
    switch (x) {
    case XZCWD: return hmsg("Ask remote Pellux server to change its working directory.");
    case XZDEL: return hmsg("Ask remote Pellux server to delete the named file(s).");
    case XZDIR: return hmsg("Ask remote Pellux server to provide directory listing.");
    case XZHLP: return hmsg("Ask remote Pellux server to tell you what services it provides.");
    case XZHOS:
        return hmsg("Send a command to the remote system in its own command language\n"
                    "through the remote Pellux server.  The server refuses it unless\n"
                    "ENABLE HOST was given there.");
    case XZSPA: return hmsg("Ask the remote Pellux server to tell you about its disk space.");
    case XZTYP:
        return hmsg("Ask the remote Pellux server to type the named file(s) on your screen.");
    case XZWHO:
        return hmsg("Ask the remote Pellux server to list who's logged in, or to give\n"
                    "information about the named user.");
    case XZPRI:
    case XZSET:
    default:
        if ((y = cmcfm()) < 0) return y;
        printf("not working yet - %s\n", cmdbuf);
        return cm_invalid;
    }
}

}  // namespace plx
