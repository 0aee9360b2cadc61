# bash completion for pellux: its options, line devices after -l, speeds
# after -b, parities after -p, and file names where a file goes (the init
# or TAKE file after -y, the files to send after -s).

# The lines a user can name: the serial devices present (their stable names
# first), the pseudo-terminals, the COM names, the user's own terminal, and
# the beginnings of network and program lines.
_pellux_lines() {
    local d
    for d in /dev/serial/by-id/* /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/pts/[0-9]*; do
        [ -e "$d" ] && printf '%s\n' "$d"
    done
    printf '%s\n' COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 /dev/tty tcp:// telnet:// exec:
}

_pellux_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$1"))
}

_pellux() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    COMPREPLY=()
    case $prev in
    -l)
        COMPREPLY=($(compgen -W "$(_pellux_lines)" -- "$cur"))
        # A name with a colon in it (/dev/serial/by-path) is one word here.
        declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
        return
        ;;
    -b)
        COMPREPLY=($(compgen -W $'110\n300\n600\n1200\n2400\n4800\n9600\n19200\n38400\n57600\n115200\n230400\n460800\n921600' -- "$cur"))
        return
        ;;
    -p)
        COMPREPLY=($(compgen -W $'e\no\nm\ns\nn' -- "$cur"))
        return
        ;;
    -y | -a)
        _pellux_files "$cur"
        return
        ;;
    -e | -g)
        return  # a number; names on the remote server
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-s\n-r\n-k\n-x\n-f\n-g\n-a\n-c\n-n\n-l\n-b\n-p\n-t\n-e\n-i\n-w\n-q\n-y\n-d\n-h' -- "$cur"))
        return
    fi
    # The words after -s up to the next option are the files to send.
    local i
    for ((i = COMP_CWORD - 1; i > 0; i--)); do
        case ${COMP_WORDS[i]} in
        -s)
            _pellux_files "$cur"
            return
            ;;
        -*) return ;;
        esac
    done
}
complete -F _pellux pellux
