#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package, installed
# with apt-get install ./pellux_*.deb, pellux -h run from PATH, its manual
# page and completion found, then removed again so the machine is left as
# it was.  Root only, on a Debian machine with no pellux of its own.
# Usage: deb.sh <source tree> <work directory>
set -euo pipefail
top=$1 work=$2
skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for t in apt-get dpkg dpkg-query cpack man flock; do
    command -v "$t" >/dev/null || skip "no $t here"
done

# One check at a time on a machine: two would remove each other's package.
exec 9>"${TMPDIR:-/tmp}/pellux-deb-check.lock"
flock -w 900 9 || fail "another package check held the lock for 15 minutes"
if dpkg-query -W -f='${Status}' pellux 2>/dev/null | grep -q 'ok installed'; then
    skip "a pellux package is installed already; it is left alone"
fi
[ ! -e /usr/bin/pellux ] || skip "/usr/bin/pellux exists already; it is left alone"

"$top/scripts/package" "$work" >/dev/null
debs=("$work"/pellux_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "scripts/package made no single .deb"

remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=300 pellux >/dev/null 2>&1 || true; }
trap remove EXIT
cd "$work"
DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "./$(basename "${debs[0]}")" \
    >apt.log 2>&1 || { cat apt.log >&2; fail "apt-get install"; }

cd /
out=$(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/nonexistent pellux -h 2>&1) || fail "pellux -h: status $?"
[ "$(env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c 'command -v pellux')" = /usr/bin/pellux ] ||
    fail "pellux is not /usr/bin/pellux on PATH"
grep -q '^Usage: pellux' <<<"$out" || fail "pellux -h printed: $out"
page=$(man -w pellux) || fail "man -w pellux found no page"
[ "$page" = /usr/share/man/man1/pellux.1.gz ] || fail "man -w pellux: $page"
MANWIDTH=80 man -P cat pellux 2>/dev/null | grep -q '^EXIT STATUS' || fail "man pellux shows no EXIT STATUS"
comp=/usr/share/bash-completion/completions/pellux
[ -f "$comp" ] || fail "no completion in $comp"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    # As an interactive shell loads it: on demand, the first time pellux is completed.
    got=$(bash --norc -c '. /usr/share/bash-completion/bash_completion
        if declare -F _comp_load >/dev/null; then _comp_load pellux; else _completion_loader pellux; fi
        complete -p pellux') || fail "bash-completion does not load it"
    grep -q -- '-F _pellux pellux' <<<"$got" || fail "completion for pellux: $got"
fi

remove
trap - EXIT
! dpkg-query -W -f='${Status}' pellux 2>/dev/null | grep -q 'ok installed' || fail "still installed after purge"
[ ! -e /usr/bin/pellux ] && [ ! -e "$comp" ] || fail "files left after purge"
echo "installed, checked and removed ${debs[0]##*/}"
