#!/usr/bin/env bash
# Host instructions per DSP instruction of the JIT and of the interpreter on bench_jit's kernel, counted by
# callgrind inside the measured functions only (block compilation happens before them).
# Usage: bench/callgrind_jit.sh [build dir]   (default: build)
set -euo pipefail

build="${1:-build}"
bench="$build/bench/bench_jit"
[ -x "$bench" ] || { echo "no $bench: build the bench_jit target first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

count() # <benchmark name> <measured function>
{
	local log="$out/$1.txt"
	valgrind --tool=callgrind --callgrind-out-file="$out/$1.cg" --toggle-collect="*$2*" \
		"$bench" --benchmark_filter="^$1/" --benchmark_format=console >"$log" 2>"$out/$1.err"
	local ir instructions
	ir=$(callgrind_annotate "$out/$1.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
	instructions=$(sed -n 's/.*dsp_instructions=\([0-9.]*\)\([kMG]\?\).*/\1 \2/p' "$log" | head -1 | awk '{ m = 1; if ($2 == "k") m = 1e3; if ($2 == "M") m = 1e6; if ($2 == "G") m = 1e9; printf "%.0f", $1 * m }')
	awk -v n="$1" -v ir="$ir" -v d="$instructions" 'BEGIN { printf "%-28s %12d host instructions  %9d DSP instructions  %7.2f host per DSP\n", n, ir, d, ir / d }'
}

count jitMacLoopFixed measuredJitRun
count interpreterMacLoopFixed measuredInterpreterRun
