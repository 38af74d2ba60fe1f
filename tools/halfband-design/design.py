#!/usr/bin/python3
"""Designs the 85-tap low-pass prototype of the 2x oversampling filters.

Fourteen taps are fixed (the first twelve and the last two); the other 71 are
found by a sequence of linear programs over the oversampled band (frequencies
in cycles per oversampled sample, so 0.25 is the base Nyquist frequency):

  passband 0 .. 0.15      |H| within 0.0007 dB of 1 (complex response within a
                          small disc around the current phase; the phase is
                          re-estimated after every solve)
  transition 0.15 .. 0.25 |H| <= 1 (no peaking before the band edge)
  stopband 0.25 .. 0.5    minimise the largest |H|
  DC gain exactly 1       sum of the taps

Writes quillo-dsp/include/quillo-dsp/oversampling_taps.hpp. Not run by the
build; run it by hand with Debian's python3-scipy:

    /usr/bin/python3 tools/halfband-design/design.py
"""
import os
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
from tool_ends import (TOOL, clean_up_on_signals, start_tool,  # noqa: E402
                       write_standard_output, write_whole)

USAGE = """usage: halfband-design
Designs the 85-tap low-pass prototype of the 2x oversampling filters (a few
minutes) and writes quillo-dsp/include/quillo-dsp/oversampling_taps.hpp whole or
not at all: a temporary file beside it, renamed over it once complete. Prints the
filter's figures on standard error. Needs python3-numpy and python3-scipy.
  --help    this text
"""


def read_command_line(args):
    """True for --help; exits with status 2 on a wrong word, as the other tools do."""
    for arg in args:
        if arg in ("--help", "-h"):
            return True
        if arg.startswith("--help="):
            wrong = "--help takes no value"
        elif arg.startswith("-") and arg != "-":
            wrong = f"unknown option {shown(arg.split('=', 1)[0])}"
        else:
            wrong = f'unexpected word "{shown(arg)}"'
        print(f"{TOOL}: {wrong} (see --help)", file=sys.stderr)
        sys.exit(2)
    return False


def shown(word):
    """The word with control bytes and bytes that are not text escaped, as messages show it."""
    raw = os.fsencode(word)
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}" for b in raw)
    names = {"\n": "\\n", "\t": "\\t", "\r": "\\r"}
    return "".join(names.get(c) or (c if c.isprintable() else
                   "".join(f"\\x{b:02x}" for b in c.encode("utf-8"))) for c in text)


if __name__ == "__main__":
    start_tool()
    if read_command_line(sys.argv[1:]):
        write_standard_output(USAGE)
        sys.exit(0)
    # From here on, the design's minutes included, an ending signal is said as in the other tools.
    clean_up_on_signals()

try:  # after the command line: --help needs neither
    import numpy as np  # noqa: E402
    from scipy import optimize, signal  # noqa: E402
except ImportError as missing:
    print(f"{TOOL}: cannot design without {missing.name}: it needs python3-numpy and "
          "python3-scipy", file=sys.stderr)
    sys.exit(1)

N = 85
FIXED = {
    0: 0.0020858822, 1: 0.016102066, 2: 0.062333167, 3: 0.15652323,
    4: 0.2764768, 5: 0.34575793, 6: 0.2801995, 7: 0.08125621,
    8: -0.12398349, 9: -0.17792898, 10: -0.05381627, 11: 0.1008816,
    83: -7.745408e-7, 84: 8.9122025e-8,
}
PASS_EDGE, STOP_EDGE = 0.15, 0.25
PASS_TOL = 8e-5  # linear; the 8-sided polygon widens it to < 0.001 dB

fixed_idx = np.array(sorted(FIXED))
fixed_val = np.array([FIXED[i] for i in fixed_idx])
free_idx = np.array([i for i in range(N) if i not in FIXED])
f_pass = np.linspace(0.0, PASS_EDGE, 200)
f_trans = np.linspace(PASS_EDGE, STOP_EDGE, 201)[1:-1]
f_stop_coarse = np.linspace(STOP_EDGE, 0.5, 400)
f_stop = np.linspace(STOP_EDGE, 0.5, 800)
ANGLES8 = 2 * np.pi * np.arange(8) / 8
ANGLES32 = 2 * np.pi * np.arange(32) / 32


def response(h, f):
    return np.exp(-2j * np.pi * np.outer(f, np.arange(len(h)))) @ h


def split(f):
    """Response at f as (matrix over the free taps, contribution of the fixed taps)."""
    return (np.exp(-2j * np.pi * np.outer(f, free_idx)),
            np.exp(-2j * np.pi * np.outer(f, fixed_idx)) @ fixed_val)


def disc(f, centre, radius, angles, n_vars, radius_var=None, weight_var=None):
    """Rows of |H(f) - centre| <= radius (+ a variable), as a circumscribed polygon."""
    a_free, c = split(f)
    rows, rhs = [], []
    for t in angles:
        rot = np.exp(-1j * t)
        a = np.zeros((len(f), n_vars))
        a[:, :len(free_idx)] = (a_free * rot).real
        if radius_var is not None:
            a[:, radius_var] = -1.0
        rows.append(a)
        rhs.append(radius - ((c - centre) * rot).real)
    return rows, rhs


def solve(phase, pass_radius_var, transition_bound, stop_grid):
    """One linear program around a passband phase."""
    nf = len(free_idx)
    n_vars = nf + 2  # free taps, passband deviation, stopband bound
    rows, rhs = [], []
    if pass_radius_var:
        r, b = disc(f_pass, phase, 0.0, ANGLES8, n_vars, radius_var=nf)
    else:
        r, b = disc(f_pass, phase, PASS_TOL, ANGLES8, n_vars)
    rows += r; rhs += b
    r, b = disc(stop_grid, 0.0, 0.0, ANGLES8, n_vars, radius_var=nf + 1)
    rows += r; rhs += b
    if transition_bound is not None:
        r, b = disc(f_trans, 0.0, transition_bound, ANGLES32, n_vars)
        rows += r; rhs += b
    a_eq = np.zeros((1, n_vars))
    a_eq[0, :nf] = 1.0
    cost = np.zeros(n_vars)
    cost[nf] = 10.0 if pass_radius_var else 0.0
    cost[nf + 1] = 1.0
    bounds = [(None, None)] * nf + [(0, None), (0, None)]
    res = optimize.linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(rhs), A_eq=a_eq,
                           b_eq=[1.0 - fixed_val.sum()], bounds=bounds, method="highs")
    if res.x is None:
        return None
    out = np.zeros(N)
    out[fixed_idx] = fixed_val
    out[free_idx] = res.x[:nf]
    return out


def passband_phase(h):
    return np.exp(1j * np.angle(response(h, f_pass)))


def design():
    # Seed phase: a 10th-order elliptic low-pass whose impulse response starts
    # close to the fixed taps; only its passband phase is used.
    b, a = signal.ellip(10, 6.73928628e-03, 9.92242895e01, 4.16387227e-01)
    _, seed = signal.freqz(b, a, worN=f_pass * 2 * np.pi)
    phase = np.exp(1j * np.angle(seed))
    # 1. Soft passband: pull the phase into shape.
    for _ in range(10):
        h = solve(phase, pass_radius_var=True, transition_bound=None, stop_grid=f_stop_coarse)
        phase = passband_phase(h)
    # 2. Hard passband tolerance.
    for _ in range(25):
        h = solve(phase, pass_radius_var=False, transition_bound=None, stop_grid=f_stop_coarse)
        phase = passband_phase(h)
    # 3. Lower the transition-band ceiling step by step down to 1.
    bound = 1.6
    for _ in range(60):
        nxt = solve(passband_phase(h), pass_radius_var=False, transition_bound=bound,
                    stop_grid=f_stop)
        if nxt is None:
            bound *= 1.05
            continue
        h = nxt
        peak = np.abs(response(h, f_trans)).max()
        bound = max(1.0001, min(bound, peak) / 1.03)
    return h


def report(h32):
    f = np.linspace(0.0, 0.5, 20001)
    mag = 20 * np.log10(np.abs(response(h32, f)))
    print(f"sum {h32.sum():.9f}", file=sys.stderr)
    print(f"passband deviation {np.abs(mag[f <= PASS_EDGE]).max():.5f} dB", file=sys.stderr)
    print(f"transition peak {mag[(f > PASS_EDGE) & (f < STOP_EDGE)].max():.5f} dB", file=sys.stderr)
    print(f"stopband {mag[f >= STOP_EDGE].max():.2f} dB", file=sys.stderr)
    for x in (0.2, 0.2125, 0.225, 0.2375):
        print(f"|H| at {2 * x:.3f} x base rate: {20 * np.log10(abs(response(h32, [x])[0])):.2f} dB",
              file=sys.stderr)


def write_header(h32, path):
    lines = [
        "// Generated by tools/halfband-design/design.py; do not edit by hand.",
        "#pragma once",
        "#include <array>",
        "",
        "namespace quillo {",
        "",
        "// Low-pass prototype of the 2x oversampling filters, designed for the",
        "// oversampled rate: flat to 0.3 x the base rate, at least 89 dB down from",
        "// the base Nyquist frequency, DC gain 1. Not linear-phase (low delay).",
        "// clang-format off",
        f"inline constexpr std::array<float, {N}> OVERSAMPLING_TAPS = {{",
    ]
    for v in h32.astype(np.float32):
        lines.append(f"    {np.format_float_scientific(v, unique=True, trim='-', exp_digits=2)}f,")
    lines += ["};", "// clang-format on", "", "}  // namespace quillo", ""]
    write_whole("\n".join(lines), path)


def main():
    h = design()
    h32 = h.astype(np.float32)
    for i, v in FIXED.items():
        assert h32[i] == np.float32(v), i
    report(h32.astype(np.float64))
    root = pathlib.Path(__file__).resolve().parents[2]
    header = root / "quillo-dsp/include/quillo-dsp/oversampling_taps.hpp"
    try:
        write_header(h32, header)
    except OSError as e:
        print(f'{TOOL}: cannot write "{shown(str(header))}": {e.strerror}', file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
