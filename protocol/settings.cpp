#include "protocol/settings.h"

namespace plx {

int16 spsiz = 90, spmax = 90, spsizf = 0, rpsiz = 90, urpsiz = 90;
int16 maxrps = 2048, maxsps = 2048, maxtry = 10;
int16 timint = 7, rtimo = 10, timef = 0, srvtim = 30;
int16 npad = 0;
CHAR padch = 0;
CHAR padbuf[95];
int16 mypadn = 0;
CHAR mypadc = 0;
CHAR seol = 13, eol = 13, ctlq = '#', myctlq = '#', mystch = 1, stchr = 1;
int16 turn = 0, turnch = 17, delay = 5;

int16 ebq = '&', ebqflg = 0, rqf = -1, rq = 0, sq = 'Y', rptq = '~', rptflg = 0, rpt = 0;
int16 bctr = 1, bctu = 1, savmod = 0, bsave = 0, bsavef = 0;
int16 fncnv = 1, warn = 0, keep = 0, fmask = 255, cmask = 127, unkcs = 1;

int16 capas = 9;
int16 lpcapb = 2, lpcapr = 1, lpcapu = 0;
int16 swcapb = 4, swcapr = 0, swcapu = 1;
int16 atcapb = 8, atcapr = 1, atcapu = 0;
int16 wslots = 1, wslotsr = 1, wslotsn = 1, wmax = 0;

int16 duplex = 0, escape = 29;
int16 server = 0, displa = 0, stdouf = 0, stdinf = 0;

CHAR sstate = 0;
int16 state = 0, pktnum = 0, winlo = 0, nakstate = 0, spktl = 0, sndtyp = 0, rsn = 0, rln = 0;
CHAR *rdatap = nullptr, *recpkt = nullptr, *data = nullptr;
int16 size = 0, cxseen = 0, czseen = 0, xflg = 0, hcflg = 0, numerrs = 0, tsecs = 0;

const char *cmarg = "", *cmarg2 = "";
char **cmlist = nullptr;
int16 nfils = 0, sndsrc = 0;
char filnam[256];
int32 fsize = 0;
char srvcmd[2052];
CHAR *srvptr = nullptr;
zattr iattr;
int16 rprintf = 0, rmailf = 0;

int32 spackets = 0, rpackets = 0, retrans = 0, crunched = 0, timeouts = 0;
int32 filcnt = 0, ffc = 0, tfc = 0, flci = 0, flco = 0, tlci = 0, tlco = 0;
int16 rptn = 0;

int16 en_cwd = 1, en_del = 1, en_dir = 1, en_fin = 1, en_get = 1, en_hos = 1, en_sen = 1,
      en_set = 1, en_spa = 1, en_typ = 1, en_who = 1;


} // namespace plx
