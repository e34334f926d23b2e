#!/usr/bin/env python3
"""Runs the benchmark programs of a build and writes their rows into doc/benchmarks.md.

    scripts/bench.py [--build DIR] [--out FILE] [--readme FILE] [--core N] [--invocations K]
                     [--only NAME,NAME...] [--list]

Every program build/bin/*_bench is run (with the arguments ARGUMENTS gives it, none otherwise),
pinned to one core when taskset is there, one program after another, K times in turn. Each
program prints its rows itself as tab-separated lines (tests/BenchSupport.hpp, pm_bench::rows):
"@method TEXT", "@row WORK FIGURE UNIT RATIO AGAINST GOAL" and "@skip WORK WHY". The document
gets the command, the machine, the date and, per program, its command line, its methods and
its rows: the figure, the ratio with what it is against, and the goal with how many
invocations met it, as the range over the invocations when there are several. A program that
is not built, fails or prints no row is written down as such. The rows that have a goal are
also written between the markers BEGIN and END of the README, its headline figures. With
--only the document holds those programs alone and the README is left as it is: give --out
another file to keep doc/benchmarks.md whole.

The programs are run with an argument vector, never through a shell.
"""
import argparse
import datetime
import os
import platform
import shutil
import subprocess
import sys
import textwrap
import time

# The command lines the programs run with; a program that is not named runs without arguments.
# The sizes are those of the rows the goals are stated at.
ARGUMENTS = {
    "netkernel_bench": ["--sizes", "100,1000,10000,100000", "--sample-pairs", "100000"],
    "nethost_bench": ["--simulations", "100,1000,10000"],
    "vision_kernels_bench": [],
}
# Photographs the vision kernels are also timed on, when Debian's python3-skimage is there.
PHOTOS = ["/usr/lib/python3/dist-packages/skimage/data/camera.png",
          "/usr/lib/python3/dist-packages/skimage/data/coffee.png"]

BEGIN = "<!-- rows with a goal: written by scripts/bench.py -->"
END = "<!-- end of the rows written by scripts/bench.py -->"


def arguments_of(name):
    """The program's arguments, and what it cannot measure here for want of them."""
    args, notes = list(ARGUMENTS.get(name, [])), []
    if name == "vision_kernels_bench":
        photos = [p for p in PHOTOS if os.path.isfile(p)]
        if photos:
            args += ["--photos", ",".join(photos)]
        missing = [os.path.basename(p) for p in PHOTOS if p not in photos]
        if missing:
            notes.append("the photographs %s of Debian's python3-skimage are not installed: their rows "
                         "are not measured" % ", ".join(missing))
    return args, notes


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    memory = "%.0f GB" % (int(line.split()[1]) / 1024 / 1024)
                    break
    except OSError:
        pass
    return model or platform.processor() or "unknown processor", os.cpu_count() or 0, memory


def load():
    try:
        return "%.1f" % os.getloadavg()[0]
    except OSError:
        return "?"


def revision(root):
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True).stdout.strip()
        return head + (" with changes not committed" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


class Program:
    def __init__(self, name, path):
        self.name, self.path = name, path
        self.args, self.notes = arguments_of(name)
        self.methods = []
        self.rows = {}      # work -> {"unit", "against", "goal", "figures", "ratios"}
        self.order = []
        self.skips = {}
        self.failures = []
        self.seconds = []
        self.invocations = 0

    def run(self, core):
        command = [self.path] + self.args
        if core is not None:
            command = ["taskset", "-c", str(core)] + command
        start = time.monotonic()
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  errors="replace")
        except OSError as e:
            self.failures.append("could not be started: %s" % e)
            return
        self.seconds.append(time.monotonic() - start)
        self.invocations += 1
        found = self.read(done.stdout)
        if done.returncode != 0:
            last = [l for l in (done.stderr + done.stdout).splitlines() if l.strip()]
            self.failures.append("exit status %d%s" % (done.returncode,
                                                       ": " + last[-1].strip() if last else ""))
        elif not found:
            self.failures.append("printed no row")

    def read(self, out):
        found = False
        for line in out.splitlines():
            fields = line.split("\t")
            kind = fields[0]
            if kind == "@method" and len(fields) >= 2:
                if fields[1] not in self.methods:
                    self.methods.append(fields[1])
            elif kind == "@row" and len(fields) >= 7:
                found = True
                work, figure, unit, ratio, against, goal = fields[1:7]
                entry = self.rows.get(work)
                if entry is None:
                    entry = {"unit": unit, "against": against, "goal": number(goal),
                             "figures": [], "ratios": []}
                    self.rows[work] = entry
                    self.order.append(work)
                if number(figure) is not None:
                    entry["figures"].append(number(figure))
                if number(ratio) is not None:
                    entry["ratios"].append(number(ratio))
            elif kind == "@skip" and len(fields) >= 3:
                found = True
                self.skips.setdefault(fields[1], fields[2])
        return found


def number(text):
    try:
        x = float(text)
    except ValueError:
        return None
    return x if x == x else None


def span(values, form, suffix=""):
    """The range of the values as the form prints them, one value when both ends print alike."""
    lo, hi = form % min(values) + suffix, form % max(values) + suffix
    return lo if lo == hi else lo + " … " + hi


def figure_text(values, unit):
    if not values:
        return "—"
    return span(values, "%.3g") + (" " + unit if unit and unit != "-" else "")


def ratio_text(values):
    return span(values, "%.2f", "×") if values else "—"


def goal_text(entry):
    goal = entry["goal"]
    if goal is None:
        return "—"
    ratios = entry["ratios"]
    met = sum(1 for r in ratios if r <= goal)
    if not ratios:
        return "at most %g×: not measured" % goal
    if len(ratios) == 1:
        return "at most %g×: %s" % (goal, "met" if met else "**not met**")
    verdict = "met in %d of %d" % (met, len(ratios))
    return "at most %g×: %s" % (goal, verdict if met == len(ratios) else "**" + verdict + "**")


def cell(text):
    return "—" if text in ("", "-") else text.replace("|", "\\|")


def goal_rows(programs):
    lines = ["| Benchmark | Work | Ratio | Against | Goal |", "|---|---|---|---|---|"]
    for p in programs:
        for work in p.order:
            e = p.rows[work]
            if e["goal"] is not None:
                lines.append("| `%s` | %s | %s | %s | %s |" % (p.name, cell(work), ratio_text(e["ratios"]),
                                                             cell(e["against"]), goal_text(e)))
    return lines if len(lines) > 2 else []


def document(programs, args, started, seconds, core):
    model, cores, memory = machine()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = []
    out.append("# Benchmark rows")
    out.append("")
    out += textwrap.wrap("Written by `scripts/bench.py` from the benchmarks' own output; rerun it "
                         "(`make bench`) to rewrite this file. What the figures showed in profiles, and "
                         "the rows measured before this file was written by a script: "
                         "`doc/benchmark-notes.md`.", 100)
    out.append("")
    out.append("- Command: `%s`" % " ".join(["scripts/bench.py"] + sys.argv[1:]))
    out.append("- Machine: %s, %d cores%s; %s %s" % (model, cores, ", " + memory if memory else "",
                                                   platform.system(), platform.release()))
    out.append("- Date: %s UTC, %.0f minutes; load average %s at the start, %s at the end"
               % (started.strftime("%Y-%m-%d %H:%M"), seconds / 60, args.load_start, load()))
    out.append("- Build: `%s` (%s), revision %s; glibc's allocator in its default settings, as the "
               "programs run" % (args.build, build_type(args.build), revision(root)))
    out.append("- Each program pinned to core %s, the programs one after another, %d invocation%s of each%s"
               % (core if core is not None else "none (taskset missing)", args.invocations,
                  "" if args.invocations == 1 else "s",
                  "; a figure or ratio is the range over them" if args.invocations > 1 else ""))
    out.append("")
    headline = goal_rows(programs)
    if headline:
        out.append("## Rows with a goal")
        out.append("")
        out += headline
        out.append("")
    for p in programs:
        out.append("## `%s`" % p.name)
        out.append("")
        out.append("    %s" % " ".join([os.path.join(args.build, "bin", p.name)] + p.args))
        out.append("")
        if p.seconds:
            out.append("%s s per invocation." % " / ".join("%.0f" % s for s in p.seconds))
            out.append("")
        for f in p.failures + p.notes:
            out += textwrap.wrap("Not measured in full on this machine: %s." % f, 100)
            out.append("")
        for m in p.methods:
            out += textwrap.wrap(m, 100, initial_indent="- ", subsequent_indent="  ")
        if p.methods:
            out.append("")
        if p.order or p.skips:
            out.append("| Work | Figure | Ratio | Against | Goal |")
            out.append("|---|---|---|---|---|")
            for work in p.order:
                e = p.rows[work]
                out.append("| %s | %s | %s | %s | %s |" % (cell(work), cell(figure_text(e["figures"], e["unit"])),
                                                          ratio_text(e["ratios"]), cell(e["against"]),
                                                          goal_text(e)))
            for work, why in p.skips.items():
                out.append("| %s | not measured on this machine: %s | — | — | — |" % (cell(work), cell(why)))
            out.append("")
    return "\n".join(out), headline


def write(path, text):
    # Written beside the target and renamed over it when complete.
    temporary = path + ".new"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def rewrite_readme(path, headline, started):
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return
    begin, end = text.find(BEGIN), text.find(END)
    if begin < 0 or end < begin:
        return
    block = [BEGIN, "", "From `doc/benchmarks.md` of %s:" % started.strftime("%Y-%m-%d"), ""] + headline + [""]
    write(path, text[:begin] + "\n".join(block) + text[end:])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Run the benchmarks and write their rows.")
    parser.add_argument("--build", default=os.path.join(root, "build"), help="the build folder")
    parser.add_argument("--out", default=os.path.join(root, "doc", "benchmarks.md"))
    parser.add_argument("--readme", default=os.path.join(root, "README.md"),
                        help="the README whose rows with a goal are rewritten ('' for none)")
    parser.add_argument("--core", type=int, default=None,
                        help="the core each program is pinned to (default: the last)")
    parser.add_argument("--invocations", type=int, default=3, help="invocations of each program (3)")
    parser.add_argument("--only", default="", help="comma-separated programs to run")
    parser.add_argument("--list", action="store_true", help="list the programs and their arguments")
    args = parser.parse_args()
    if args.invocations < 1 or args.invocations > 20:
        parser.error("--invocations: 1 ... 20")
    args.build = os.path.relpath(os.path.abspath(args.build), root) if \
        os.path.abspath(args.build).startswith(root + os.sep) else os.path.abspath(args.build)
    bin_dir = os.path.join(root, args.build, "bin") if not os.path.isabs(args.build) else \
        os.path.join(args.build, "bin")
    names = sorted(n for n in (os.listdir(bin_dir) if os.path.isdir(bin_dir) else [])
                   if n.endswith("_bench") and os.access(os.path.join(bin_dir, n), os.X_OK))
    wanted = [n for n in args.only.split(",") if n]
    for n in wanted:
        if n not in names:
            parser.error("no program %s in %s" % (n, bin_dir))
    programs = [Program(n, os.path.join(bin_dir, n)) for n in names if not wanted or n in wanted]
    if not programs:
        parser.error("no benchmark program in %s: build first" % bin_dir)
    if args.list:
        for p in programs:
            print(" ".join([p.name] + p.args))
        return 0
    core = args.core
    if shutil.which("taskset") is None:
        core = None
    elif core is None:
        core = (os.cpu_count() or 1) - 1
    started = datetime.datetime.now(datetime.timezone.utc)
    args.load_start = load()
    t0 = time.monotonic()
    for k in range(args.invocations):
        for p in programs:
            print("bench.py: %s (%d of %d)" % (p.name, k + 1, args.invocations), flush=True)
            p.run(core)
    text, headline = document(programs, args, started, time.monotonic() - t0, core)
    write(args.out, text + "\n")
    if args.readme and headline and not wanted:
        rewrite_readme(args.readme, headline, started)
    print("bench.py: wrote %s" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
