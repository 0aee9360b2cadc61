#include "protocol/settings.h"

namespace plx {

// The settings SET changes are defined with their rows (protocol/params.cpp).
int16 spmax = 90, spsizf = 0, rpsiz = 90;
int16 maxrps = MAXPKTL, maxsps = MAXPKTL;
int16 timef = 0;
CHAR padbuf[MAXTOCHAR + 1];
CHAR ctlq = '#', myctlq = '#';
int16 turn = 0;

int16 ebq = '&', ebqflg = 0, rqf = -1, rq = 0, sq = 'Y', rptq = '~', rptflg = 0, rpt = 0;
int16 bctu = 1, savmod = 0, bsave = 0, bsavef = 0;
// 255 keeps all eight bits of a byte; SET stores 127 here for a 7-bit file, which drops the top
// bit.
int16 fmask = 255;

int16 capas = 9;
int16 lpcapb = 2, lpcapr = 1, lpcapu = 0;
int16 swcapb = 4, swcapr = 0, swcapu = 1;
int16 atcapb = 8, atcapu = 0;
int16 wslots = 1, wslotsn = 1, wmax = 0;
int16 exbufu = 0, excrcu = 0;
int16 exstru = 0;
unsigned long long ctlraw0 = 0, ctlraw1 = 0;
long exinflight = 0;

int16 server = 0, displa = 0, stdouf = 0, stdinf = 0;
int16 xaction = 0;

CHAR sstate = 0;
int16 state = 0, pktnum = 0, winlo = 0, nakstate = 0, spktl = 0, sndtyp = 0, rsn = 0, rln = 0;
CHAR *rdatap = nullptr, *recpkt = nullptr, *data = nullptr;
int16 size = 0, cxseen = 0, czseen = 0, xflg = 0, hcflg = 0, numerrs = 0, tsecs = 0;
int32 tmsecs = 0, tspeed = 0;

const char *cmarg = "", *cmarg2 = "";
char **cmlist = nullptr;
int16 nfils = 0, sndsrc = 0;
char filnam[256];
int64 fsize = 0;
char srvcmd[2052];
CHAR *srvptr = nullptr;
zattr iattr;
int16 rprintf = 0, rmailf = 0;

int32 spackets = 0, rpackets = 0, retrans = 0, crunched = 0, timeouts = 0;
int32 filcnt = 0;
int64 ffc = 0, tfc = 0, flci = 0, flco = 0, tlci = 0, tlco = 0;
int16 rptn = 0;

// Host commands are off until ENABLE HOST: with them on, anyone at the
// other end of the line runs any shell command, with no login.
int16 en_cwd = 1, en_del = 1, en_dir = 1, en_fin = 1, en_get = 1, en_hos = 0, en_sen = 1,
      en_set = 1, en_spa = 1, en_typ = 1, en_who = 1;

}  // namespace plx
