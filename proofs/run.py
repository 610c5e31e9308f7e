#!/usr/bin/env python3
"""Runs the proof of the sine and cosine error bound (README.md): writes the scripts with the
generator, checks the polynomials' bounds with Sollya, runs every Gappa script, and checks what
they prove against what the code claims. Exits 1 on any failure, saying what failed."""
import argparse
import concurrent.futures
import fractions
import math
import pathlib
import re
import subprocess
import sys
import time

RESULT = re.compile(r"^  (.+) in \[(\S+)(?: \{[^}]*\})?, (\S+)(?: \{[^}]*\})?\]$")


def exact(text):
    """A number as Gappa (123b-45) or Sollya (0x1.8p-3, 0) prints it, exactly."""
    gappa = re.fullmatch(r"(-?\d+)(?:b(-?\d+))?", text)
    if gappa:
        return fractions.Fraction(int(gappa[1])) * fractions.Fraction(2) ** int(gappa[2] or 0)
    hexa = re.fullmatch(r"(-?)0x([0-9a-f]*)\.?([0-9a-f]*)p([-+]?\d+)", text)
    if not hexa:
        raise ValueError(f"not a number: {text}")
    digits = hexa[2] + hexa[3]
    value = fractions.Fraction(int(digits, 16), 16 ** len(hexa[3])) * fractions.Fraction(2) ** int(hexa[4])
    return -value if hexa[1] else value


def log2(x):
    return math.log2(x) if x > 0 else -math.inf


def figure(x):
    return f"2^{log2(x):.2f}" if x > 0 else "0"


def run_gappa(gappa, script):
    begun = time.monotonic()
    done = subprocess.run([gappa, str(script)], capture_output=True, text=True)
    output = done.stdout + done.stderr
    results = {}
    for line in output.splitlines():
        match = RESULT.match(line)
        if match:
            results[match[1]] = max(abs(exact(match[2])), abs(exact(match[3])))
    # A warning means a hint Gappa could not check or did not need: a false hint only warns, and
    # Gappa still exits 0, so a warning fails the script. Equal constants (zeros of the table)
    # that it merges are no concern.
    warnings = [w for w in output.splitlines()
                if w.startswith("Warning") and "renaming identifier" not in w]
    ok = done.returncode == 0 and not warnings and "Error" not in output
    return script.name, ok, results, output, time.monotonic() - begun


def family(name):
    if name == "rounding.g":
        return "rounding step"
    if "-0-below" in name:
        return name.split("-")[0] + " below 2^-60 (absolute)"
    if re.match(r"(sine|cosine)-0-binade", name):
        return name.split("-")[0] + " near zero (index 0, by binades of r)"
    if re.match(r"(sine|cosine)-\d+\.g", name):
        return name.split("-")[0] + " (indices 1 to 512)"
    return "reduction" if name.startswith("reduction") else "choice of j"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--source", required=True, help="src/base/sincos.cpp")
    parser.add_argument("--out", required=True, help="the folder for the scripts")
    parser.add_argument("--gappa", default="gappa")
    parser.add_argument("--sollya", default="sollya")
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("--relative-error", help="a bound to claim in place of the code's")
    parser.add_argument("--only", help="run only the Gappa scripts whose names match")
    args = parser.parse_args()
    begun = time.monotonic()
    out = pathlib.Path(args.out)
    for old in out.glob("*.g"):
        old.unlink()

    generate = [args.generator, args.source, str(out)]
    if args.relative_error:
        generate.append(args.relative_error)
    generated = subprocess.run(generate, capture_output=True, text=True)
    if generated.returncode != 0:
        print(generated.stdout + generated.stderr, end="")
        print("FAILED: the scripts were not written")
        return 1
    constants = {}
    for line in (out / "constants.txt").read_text().splitlines():
        name, *values = line.split()
        constants[name] = values
    failed = []

    # The polynomials' relative error: Sollya's bound over [2^-60, h], and below 2^-60 the
    # limit at 0 plus at most K x^2 < K 2^-120 (README.md), within what the Gappa scripts assume.
    c = {name: abs(exact(constants[name][0])) for name in ("S3", "S5", "S7", "C2", "C4", "C6")}
    drift = {"sine": (fractions.Fraction(61, 10) * (c["S5"] + c["S7"])
                      + fractions.Fraction(31, 100) * c["S3"]) / 2**120,
             "cosine": (fractions.Fraction(201, 100) * (c["C4"] + c["C6"])
                        + fractions.Fraction(17, 100) * c["C2"]) / 2**120}
    sollya = subprocess.run([args.sollya, str(out / "polynomials.sollya")], capture_output=True,
                            text=True, stdin=subprocess.DEVNULL)
    bounds = {}
    for line in sollya.stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] in ("sine", "cosine"):
            try:
                bounds[words[0]] = max(exact(words[1]), exact(words[2]) + drift[words[0]])
            except ValueError:  # "error" where Sollya found no safe bound
                pass
    for polynomial, assumed in (("sine", "EP"), ("cosine", "EQ")):
        limit = exact(constants[assumed][0])
        if polynomial not in bounds:
            failed.append(f"Sollya gave no bound for the {polynomial} polynomial:\n"
                          + sollya.stdout + sollya.stderr)
            continue
        verdict = "within" if bounds[polynomial] <= limit else "EXCEEDS"
        print(f"{polynomial} polynomial: relative error {figure(bounds[polynomial])} "
              f"({float(bounds[polynomial]).hex()}), {verdict} the {figure(limit)} the scripts assume")
        if bounds[polynomial] > limit:
            failed.append(f"the {polynomial} polynomial's error exceeds what the scripts assume")

    scripts = sorted(out.glob("*.g"))
    if args.only:
        scripts = [s for s in scripts if re.search(args.only, s.name)]
    worst = {}
    figures = []
    proved = set()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, ok, results, output, seconds in pool.map(lambda s: run_gappa(args.gappa, s), scripts):
            figures.append(f"{name} {seconds:.2f} s" + "".join(
                f"; |{e}| <= {figure(b)}" for e, b in sorted(results.items())))
            if ok:
                proved.add(name)
            else:
                failed.append(f"{name}: Gappa did not prove it (re-run: {args.gappa} {out / name})\n"
                              + output)
            kind = family(name)
            for expression, bound in results.items():
                key = (kind, expression)
                if key not in worst or bound > worst[key][0]:
                    worst[key] = (bound, name)

    # Every script's bounds, for the figures in README.md.
    (out / "figures.txt").write_text("\n".join(figures) + "\n")
    print(f"{len(scripts)} Gappa scripts (each one's bounds in {out / 'figures.txt'}):")
    for (kind, expression), (bound, name) in sorted(worst.items()):
        print(f"  {kind}: |{expression}| <= {figure(bound)} ({name})")
    claimed = exact(constants["RELATIVE_ERROR"][0])
    absolute = exact(constants["ABSOLUTE_ERROR"][0])
    relative = [b for (k, e), (b, n) in worst.items() if " / " in e and not e.startswith("tail")]
    below = [b for (k, e), (b, n) in worst.items() if "below" in k and " / " not in e]
    # A run that proved no bound proved nothing: a filter that matches no script, say.
    if not scripts:
        failed.append("no Gappa script ran")
    elif not args.only and not (relative and below and "rounding.g" in proved):
        failed.append("the scripts proved no relative bound, no bound below 2^-60 or no rounding step")
    if "rounding.g" in proved:
        print("proved: the rounding test's sum covers |lo| and the claimed error (rounding.g)")
    if relative:
        print(f"proved: relative error {figure(max(relative))}, claimed {figure(claimed)}")
        if max(relative) > claimed:
            failed.append(f"the proved bound {figure(max(relative))} exceeds the claimed "
                          f"relativeError {figure(claimed)}")
    if below:
        print(f"proved: absolute error below 2^-60 {figure(max(below))}, claimed {figure(absolute)}")
        if max(below) > absolute:
            failed.append(f"the proved absolute bound {figure(max(below))} exceeds the claimed "
                          f"absoluteError {figure(absolute)}")
    for failure in failed:
        print("FAILED:", failure)
    print(f"{time.monotonic() - begun:.0f} s, {args.jobs} jobs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
