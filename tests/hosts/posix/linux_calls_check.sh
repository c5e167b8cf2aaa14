#!/bin/sh
# Runs the four built programs on a copy of a packet under strace and lists every Linux call
# among the system calls they make: a file opened with O_TMPFILE or O_PATH, renameat2,
# copy_file_range, a statfs of any kind, a path through /proc, and getdents64 made by anything
# but the C library's readdir (whose own reads on Linux are getdents64). A build of the POSIX
# host with its fast paths off (the portable preset) makes none; a build with them makes
# several, which the check's twin test counts on, so the check can fail.
#
#   sh linux_calls_check.sh BUILD_DIR PACKET_DIR
#
# BUILD_DIR holds bin/ and test-emulator; PACKET_DIR a packet with MESSAGES.DAT and
# ATTACHED.LST (samples/packet). Exit status 0 when no Linux call is made, 1 when one is
# (each listed on standard output), 77 when strace cannot trace the programs here (no
# strace, no ptrace, no stack traces, programs that run under an emulator).
set -eu
build=$1
packet=$2

skip() {
    echo "skipped: $*"
    exit 77
}
if [ -s "$build/test-emulator" ] && [ -n "$(tr -d ' \n' <"$build/test-emulator")" ]; then
    skip "the programs run under $(cat "$build/test-emulator"), which strace would trace instead"
fi
command -v strace >/dev/null 2>&1 || skip "no strace"
strace -f -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here (no ptrace)"
# The stack of each getdents64 tells the C library's readdir from a call of the host's own.
strace -f -k -qq -o /dev/null true 2>/dev/null || skip "this strace cannot show stacks (-k)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qwk-linux-calls-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Names in mixed case, which the programs are given in capitals: each directory is then read
# to find its entry, as well as looked up.
cp -R "$packet" "$scratch/Packet.Dir"
rm -f "$scratch/Packet.Dir/NETFLAGS.DAT"
mkdir "$scratch/Files.Out"
bin=$(cd "$build/bin" && pwd)

# traced NAME DIRECTORY PROGRAM ARGUMENT...: the program's run, its system calls with their
# stacks in NAME.trace.
traced() {
    name=$1 directory=$2
    shift 2
    if ! (cd "$directory" && strace -f -k -qq -o "$scratch/$name.trace" "$@" >"$scratch/$name.out" 2>&1); then
        echo "$name: the run failed"
        cat "$scratch/$name.out"
        exit 1
    fi
}
traced scrubline "$scratch" "$bin/scrubline" 'PACKET.DIR\MESSAGES.DAT'
traced flagmark "$scratch" "$bin/flagmark" PACKET.DIR
traced peekpack "$scratch/Packet.Dir" "$bin/peekpack"
traced clipfast "$scratch" "$bin/clipfast" PACKET.DIR FILES.OUT

found=0
for name in $(cut -d" " -f1 "$bin/programs.txt"); do
    # A call's stack follows it, one " > " line a frame, the call's own wrapper first.
    if ! awk -v program="$name" '
        function report(what, line) { print program ": " what ": " line; found++ }
        /^ > / {
            if (reading) {
                if ($0 ~ /libc[.-].*\(readdir/) readdir = 1
            }
            next
        }
        {
            if (reading && !readdir) report("getdents64 outside readdir", reading)
            reading = ""; readdir = 0
        }
        /O_TMPFILE/ { report("O_TMPFILE", $0) }
        /O_PATH/ { report("O_PATH", $0) }
        /(^|[ ])renameat2\(/ { report("renameat2", $0) }
        /(^|[ ])copy_file_range\(/ { report("copy_file_range", $0) }
        /(^|[ ])f?statfs(64)?\(/ { report("statfs", $0) }
        /"\/proc\// { report("/proc", $0) }
        /(^|[ ])getdents64\(/ { reading = $0 }
        END {
            if (reading && !readdir) report("getdents64 outside readdir", reading)
            exit (found > 0)
        }
    ' "$scratch/$name.trace"; then
        found=1
    fi
done

# What the check stands on: the runs read directories, named new files and copied files, so
# the calls looked for had their chance to be made.
for expected in "flagmark:linkat(" "clipfast:linkat(" "clipfast:pwrite64(" "scrubline:getdents64("; do
    name=${expected%%:*}
    if ! grep -qF "${expected#*:}" "$scratch/$name.trace"; then
        echo "$name: no ${expected#*:}...) in its run: the check saw nothing to judge"
        found=1
    fi
done

if [ "$found" -ne 0 ]; then
    exit 1
fi
echo "no Linux call in the runs of scrubline, flagmark, peekpack and clipfast"
