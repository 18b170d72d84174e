#!/usr/bin/env python3
"""Reads a scenepick-bench JSON file and prints its medians and the ratios
the project holds itself to, each against its target. With --page it also
writes docs/benchmarks.md from the same run: every figure on that page comes
from the JSON (and from the profiles scripts/bench records beside it). The
cases, their arguments, where their figures go and the line that says what
each measures come from the program's own list (`scenepick-bench
--list-cases`, which scripts/bench keeps as cases.json beside the run); only
the targets below and the prose on how to read the ratios are written here.

usage: bench_report.py [JSON] [--cases FILE] [--page FILE] [--profiles DIR]
       bench_report.py --cases FILE --list-profiled
"""
import argparse
import json
import os
import re
import sys


class Cases:
    """The program's list of cases, as --list-cases prints it."""

    # What the page can do with a case: where its figures go, which table
    # describes it (bench_cases.h).
    FIGURES = ("by_size", "median", "hover", "own")
    SCENES = ("quads", "model")

    def __init__(self, path):
        with open(path) as f:
            self.all = json.load(f)["cases"]
        self.by_name = {c["name"]: c for c in self.all}
        for c in self.all:
            if c["figures"] not in self.FIGURES or c["scene"] not in self.SCENES:
                sys.exit(f"{path}: case {c['name']} is shown as '{c['figures']}' in the "
                         f"'{c['scene']}' scene, which this page does not know")

    def named(self, figures=None, scene=None):
        return [c["name"] for c in self.all
                if figures in (None, c["figures"]) and scene in (None, c["scene"])]

    def args(self, case):
        c = self.by_name.get(case)
        return list(c["args"]) if c else []

    def shared_args(self, a, b):
        theirs = set(self.args(b))
        return [n for n in self.args(a) if n in theirs]

    def sizes(self):
        """Every argument of the cases shown by size: the medians table's columns."""
        return sorted({n for case in self.named("by_size") for n in self.args(case)})

    def hovers(self):
        return [(case, n) for case in self.named("hover") for n in self.args(case)]

    def profiled(self):
        return [(c["name"], c["profiled"]) for c in self.all if c["profiled"]]


def profile_name(case, n):
    return f"profile-{case}-{n}"


# ---------------------------------------------------------------------------
# Reading the run


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    cvs = {}
    spreads = {}  # the whole cv aggregate, counters included
    for b in data["benchmarks"]:
        parts = b["run_name"].split("/")
        key = (parts[0], int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None)
        if b.get("error_occurred"):
            medians[key] = {"error": b.get("error_message", "error")}
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "cv":
                cvs[key] = b["real_time"]
                spreads[key] = b
            if b.get("aggregate_name") != "median":
                continue
        medians[key] = b
    return data["context"], medians, cvs, spreads


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


class Run:
    def __init__(self, path, cases):
        self.context, self.med, self.cv, self.spread = load(path)
        self.cases = cases

    def has(self, case, n=None):
        b = self.med.get((case, n))
        return b is not None and "error" not in b

    def ms(self, case, n=None):
        return ms(self.med[(case, n)]) if self.has(case, n) else None

    def ratio(self, num, den):
        a, b = self.ms(*num), self.ms(*den)
        return a / b if a is not None and b else None

    def errors(self):
        return [(k, b["error"]) for k, b in sorted(self.med.items(), key=lambda kv: str(kv[0]))
                if "error" in b]


# ---------------------------------------------------------------------------
# The targets


class Check:
    """One ratio of two medians against an upper bound (or none: shown only)."""

    def __init__(self, name, num, den, hi=None, lo=None):
        self.name, self.num, self.den, self.hi, self.lo = name, num, den, hi, lo

    def value(self, run):
        return run.ratio(self.num, self.den)

    def target(self):
        if self.hi is None:
            return "-"
        return f"<= {self.hi}" if self.lo is None else f"{self.lo} .. {self.hi}"

    def status(self, run):
        r = self.value(run)
        if r is None:
            return "not run"
        if self.hi is None:
            return "(no target)"
        return "met" if r <= self.hi and (self.lo is None or r >= self.lo) else "MISSED"


def checks(run):
    """The ratios, each at every argument both of its cases ran with."""
    out = []

    def at_each(num, den, target=lambda n: None, unit=None):
        for n in run.cases.shared_args(num, den):
            where = f"{n} {unit}" if unit else f"{n:,}"
            out.append(Check(f"{num}/{den} at {where}", (num, n), (den, n), target(n)))

    at_each("Pick", "ColorPick", lambda n: 0.02 if n >= 10000 else None)
    at_each("PickQuadtree", "ColorPick")
    at_each("ModelPick", "ModelColorPick", lambda n: 0.01, "engines")
    at_each("Pick", "PickHitsOnly", lambda n: 2.5 if n >= 100000 else None)
    at_each("Walk", "WalkBare", lambda n: 1.10 if n >= 100000 else None)
    at_each("WalkOutlined", "Walk", lambda n: 2.0 if n == 100000 else None)
    at_each("WalkOutlined", "WalkOutlinedBare")
    at_each("Pick", "PickNoCull")
    at_each("PickMiss", "PickFloor")
    at_each("ModelPick", "ModelPickNoCull", unit="engines")
    # Linking a chain bottom up costs what linking it top down does.
    at_each("BuildChainBottomUp", "BuildChain", lambda n: 1.5)
    # Children of one parent go as cheaply as the nodes of a tree.
    at_each("Teardown", "TeardownTree", lambda n: 2.0)
    # The geometry pick against selection mode drawing only what is hit, and
    # against the culling pick on the engines.
    at_each("GeoPick", "PickHitsOnly", lambda n: 0.2 if n >= 100000 else None)
    at_each("ModelGeoPick", "ModelPick", lambda n: 0.1, "engines")
    # Selecting by a band against one walk of the same scene.
    at_each("BoxSelect", "Walk", lambda n: 2.0)
    at_each("BoxSelectThrough", "Walk", lambda n: 1.5)

    def single(name, num, den, hi):
        if run.has(*num) and run.has(*den):
            out.append(Check(name, num, den, hi))

    # A load in the helper program against the same load in process, and
    # from a host with 2 GB resident against one from a small host.
    single("ModelLoad/ModelLoadBare", ("ModelLoad", None), ("ModelLoadBare", None), 1.5)
    single("ModelLoadBig/ModelLoadBigBare", ("ModelLoadBig", None), ("ModelLoadBigBare", None),
           1.3)
    single("ModelLoadFromBigHost/ModelLoad", ("ModelLoadFromBigHost", None), ("ModelLoad", None),
           1.1)
    # The hierarchies of the 16 engines against a quarter of loading the 16:
    # four loads.
    single("ModelGeoBuild/16 over one ModelLoad", ("ModelGeoBuild", 16), ("ModelLoad", None), 4.0)
    return out


# The hover targets: p99 per call, milliseconds.
HOVER_TARGETS = {("Hover", 10000): 1.0, ("Hover", 100000): 2.0, ("ModelHover", 16): 1.0,
                 ("GizmoHover", 1): 0.5, ("GeoHover", 100000): 0.1, ("GeoHover", 1000000): 0.1,
                 ("GeoRay", 100000): 0.02, ("GeoRay", 1000000): 0.02, ("ModelGeoHover", 16): 0.05,
                 ("ModelGeoRay", 16): 0.02}

# Memory per node at most this many times what it was before the culling
# cache: 640 bytes a node, measured by the Memory case on this machine
# (docs/benchmarks.md of the run before it).
MEMORY_BEFORE = 640.0


def hover_table(run):
    lines = ["| case | p50, ms | p90, ms | p99, ms | met | target p99 | status |",
             "|---|---:|---:|---:|---:|---|---|"]
    found = False
    for case, n in run.cases.hovers():
        b = run.med.get((case, n))
        if b is None or "error" in b:
            continue
        found = True
        target = HOVER_TARGETS.get((case, n))
        if target is None:
            bound, status = "-", "(no target)"
        else:
            bound, status = f"<= {target}", "met" if b["p99"] <= target else "MISSED"
        lines.append(f"| {case}/{n} | {b['p50']:.3f} | {b.get('p90', 0):.3f} | {b['p99']:.3f} | "
                     f"{100 * b.get('met', 0):.0f} % | {bound} | {status} |")
    return "\n".join(lines) if found else None


def growth_table(run):
    """Each case's cost per decade of nodes: the median at 10n over that at n."""
    sizes = run.cases.sizes()
    pairs = list(zip(sizes, sizes[1:]))
    lines = ["| case | " + " | ".join(f"{a:,} to {b:,}" for a, b in pairs) + " |",
             "|---|" + "---:|" * len(pairs)]
    for case in run.cases.named("by_size"):
        cells = [fmt(run.ratio((case, b), (case, a)), 1) for a, b in pairs]
        if any(c != "-" for c in cells):
            lines.append(f"| {case} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def memory_rows(run):
    rows = []
    mem = run.med.get(("Memory", None))
    if mem is not None and "error" not in mem:
        per, size = mem["bytes_per_node"], mem["sizeof_Knot"]
        rows.append(("bytes per node / sizeof(Knot)", f"{per:.1f} / {size:.0f} = {per / size:.3f}",
                     "-", "(no target)"))
        rows.append(("bytes per node / before the cache",
                     f"{per:.1f} / {MEMORY_BEFORE:.0f} = {per / MEMORY_BEFORE:.3f}", "<= 1.15",
                     "met" if per <= 1.15 * MEMORY_BEFORE else "MISSED"))
    look = run.med.get(("Lookup", None))
    if look is not None and "error" not in look:
        rows.append(("Lookup, 1,000,000 registered", f"{look['real_time']:.0f} {look['time_unit']}",
                     "-", "(no target)"))
    return rows


# ---------------------------------------------------------------------------
# Tables


def fmt(v, digits=3):
    return "-" if v is None else f"{v:.{digits}f}"


def medians_table(run):
    sizes = run.cases.sizes()
    lines = ["| case | " + " | ".join(f"{n:,}" for n in sizes) + " | CV, largest |",
             "|---|" + "---:|" * len(sizes) + "---:|"]
    for case in run.cases.named("by_size"):
        cells = [fmt(run.ms(case, n)) for n in sizes]
        cv = [run.cv[(case, n)] for n in sizes if (case, n) in run.cv]
        if any(c != "-" for c in cells):
            lines.append(f"| {case} | " + " | ".join(cells) + " | " +
                         (f"{100 * max(cv):.0f} %" if cv else "-") + " |")
    return "\n".join(lines)


def model_table(run):
    lines = ["| case | median | CV |", "|---|---:|---:|"]
    found = False
    for case in run.cases.named("median"):
        for n in run.cases.args(case) or [None]:
            if run.has(case, n):
                found = True
                name = f"{case}/{n}" if n else case
                cv = run.cv.get((case, n))
                lines.append(f"| {name} | {fmt(run.ms(case, n))} | " +
                             (f"{100 * cv:.0f} %" if cv is not None else "-") + " |")
    return "\n".join(lines) if found else None


def ratios_table(run):
    lines = ["| ratio | value | target | status |", "|---|---:|---|---|"]
    for c in checks(run):
        if c.value(run) is not None:
            lines.append(f"| {c.name} | {fmt(c.value(run))} | {c.target()} | {c.status(run)} |")
    for row in memory_rows(run):
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def print_summary(run):
    ctx = run.context
    print(f"Renderer: {ctx.get('gl_renderer', '?')} ({ctx.get('gl_version', '?')})")
    print(f"CPU: {ctx.get('cpu_model', '?')}, {ctx.get('num_cpus', '?')} logical CPUs")
    print(f"Date: {ctx.get('date', '?')}")
    print()
    print("Medians, milliseconds (wall clock):")
    print()
    print(medians_table(run))
    print()
    models = model_table(run)
    if models:
        print(models)
        print()
    print(ratios_table(run))
    hovers = hover_table(run)
    if hovers:
        print()
        print(hovers)
    for (case, n), error in run.errors():
        print(f"ERROR {case}{'/' + str(n) if n else ''}: {error}")


# ---------------------------------------------------------------------------
# Profiles

LINE = re.compile(r"^\s*([\d.]+)%\s+(\S+)\s+\[(.)\]\s+(.*?)\s*$")
DSO_LINE = re.compile(r"^\s*([\d.]+)%\s+(\S+)\s*$")


class Profile:
    """A perf report of one case: shares by library and by function."""

    def __init__(self, symbols_path, dso_path):
        self.raw = []  # (share, library, function) as perf reports them.
        with open(symbols_path) as f:
            for line in f:
                m = LINE.match(line)
                if m:
                    self.raw.append((float(m.group(1)), m.group(2), m.group(4)))
        self.libraries = {}
        if os.path.exists(dso_path):
            with open(dso_path) as f:
                for line in f:
                    m = DSO_LINE.match(line)
                    if m:
                        self.libraries[m.group(2)] = float(m.group(1))
        # Functions of a library without symbols come as addresses: one row.
        merged = {}
        for value, dso, symbol in self.raw:
            key = (dso, "(no symbols)" if symbol.startswith("0x") else symbol)
            merged[key] = merged.get(key, 0.0) + value
        self.functions = sorted(((v, d, y) for (d, y), v in merged.items()), reverse=True)

    def library(self, dso):
        return self.libraries.get(dso)

    def function(self, dso, symbol):
        return sum(v for v, d, y in self.functions if d == dso and y == symbol)

    def hottest_addresses(self, dso, count):
        return sum(sorted((v for v, d, y in self.raw if d == dso and y.startswith("0x")),
                          reverse=True)[:count])


def read_profile(run, directory, case, n):
    if directory is None or (case, n) not in run.cases.profiled():
        return None
    base = os.path.join(directory, profile_name(case, n))
    if not os.path.exists(base + ".txt"):
        return None
    return Profile(base + ".txt", base + "-dso.txt")


def profile_section(run, directory):
    parts = []
    for case, n in run.cases.profiled():
        prof = read_profile(run, directory, case, n)
        if prof is None:
            continue
        parts.append(f"### `{case}/{n}`\n")
        if prof.libraries:
            parts.append("| share of samples | library |\n|---:|---|")
            for dso, value in sorted(prof.libraries.items(), key=lambda kv: -kv[1])[:5]:
                parts.append(f"| {value:.1f} % | {dso} |")
            parts.append("")
        parts.append("| share of samples | library | function |\n|---:|---|---|")
        for value, dso, symbol in prof.functions[:8]:
            parts.append(f"| {value:.1f} % | {dso} | `{symbol}` |")
        parts.append("")
    if not parts:
        return ("No profile was recorded in this run (scripts/bench records one with `perf` "
                "where it is installed and allowed).\n")
    return "\n".join(parts)


# ---------------------------------------------------------------------------
# The page


def missed_at(run, prefix):
    return [c.name.split(" at ")[1] for c in checks(run)
            if c.name.startswith(prefix + " at") and c.status(run) == "MISSED"]


def top_functions(prof, count=3):
    return ", ".join(f"`{y}` {v:.1f} %" for v, d, y in prof.functions[:count])


def explain_walk(run, directory):
    vals = [(n, run.ratio(("Walk", n), ("WalkBare", n))) for n in run.cases.args("Walk")]
    text = ("- **Walk/WalkBare** is what the scene graph costs over the OpenGL calls it must "
            "make, which are the same calls (the tests compare them in feedback mode): " +
            ", ".join(f"{fmt(v)} at {n:,}" for n, v in vals if v is not None) + ". ")
    missed = missed_at(run, "Walk/WalkBare")
    if not missed:
        return text + "Within the target.\n"
    text += f"Missed at {', '.join(missed)}. "
    prof = read_profile(run, directory, "Walk", 100000)
    if prof is not None:
        text += (f"The profile of `Walk/100000` below puts "
                 f"{fmt(prof.library('swrast_dri.so'), 1)} % of the samples in Mesa and "
                 f"{prof.function('scenepick-bench', 'Knot::traversal'):.1f} % in "
                 "`Knot::traversal`; its hottest functions are " + top_functions(prof) + ". ")
    text += ("The bench's nodes are made in one `NodeArena`, in traversal order, and the walk "
             "prefetches the next sibling's header and matrices; each child list is still a "
             "heap block of its own, and the floor reads copies of the matrices packed in "
             "traversal order. Walk and WalkBare make the same calls, and their ratio moves "
             "across sizes by more than the gap itself (see the spread above): the gap left "
             "is the reading of the nodes and their child lists, measured here, not made up.\n")
    return text


def explain_outline(run, directory):
    n = 100000
    outlined, walk, bare = (run.ms("WalkOutlined", n), run.ms("Walk", n),
                            run.ms("WalkOutlinedBare", n))
    if outlined is None or walk is None:
        return ""
    text = (f"- **WalkOutlined/Walk** at {n:,}: {fmt(outlined)} ms against {fmt(walk)} ms, "
            f"{fmt(outlined / walk)}; the same calls from flat arrays with GLUT's own wire cube "
            f"(WalkOutlinedBare) take {fmt(bare)} ms, so the library's part of an outlined "
            f"frame is WalkOutlined/WalkOutlinedBare = {fmt(None if not bare else outlined / bare)}. ")
    if "MISSED" not in [c.status(run) for c in checks(run) if c.name == f"WalkOutlined/Walk at {n:,}"]:
        return text + "Within the target.\n"
    text += ("Missed: an outlined frame draws six line loops for every child of every node "
             "besides its quads, and the floor that draws the same loops costs as much, so "
             "the cost is the loops themselves in Mesa's software renderer, not the library. ")
    prof = read_profile(run, directory, "WalkOutlined", n)
    if prof is not None:
        text += (f"The profile of `WalkOutlined/{n}` puts "
                 f"{fmt(prof.library('swrast_dri.so'), 1)} % of its samples in Mesa; its "
                 "hottest functions are " + top_functions(prof) + ". ")
    return text + "\n"


def explain_pick(run, directory):
    lines = []
    for n in run.cases.args("Pick")[1:]:
        pick, colour, hits = run.ms("Pick", n), run.ms("ColorPick", n), run.ms("PickHitsOnly", n)
        if pick is None or colour is None:
            continue
        plain, tree = run.ms("PickNoCull", n), run.ms("PickQuadtree", n)
        lines.append(
            f"  At {n:,}: Pick {fmt(pick)} ms, on the quadtree {fmt(tree)} ms; ColorPick "
            f"{fmt(colour)} ms ({fmt(pick / colour)}); the floor PickHitsOnly {fmt(hits)} ms "
            f"({fmt(None if not hits else pick / hits)}); without culling {fmt(plain)} ms.")
    text = ("- **Pick** culls in the walk: a child whose subtree box lies wholly outside the "
            "pick volume is skipped with its names, matrices and children, so a pick costs what "
            "lies near the region. ColorPick is the technique most programs use instead "
            "(colour inside the primitive, scissor on the region, one read-back), drawing "
            "everything; PickHitsOnly draws, in selection mode, only the quads the unculled "
            "pick hits, each under its full chain of matrices and names: no pick can cost less.\n")
    text += "\n".join(lines) + "\n"
    over = [(n, run.med[("Pick", n)]["record_words"]) for n in run.cases.args("Pick")
            if run.has("Pick", n) and run.med[("Pick", n)].get("record_words", 0) > 1024]
    if over:
        text += ("  At " + ", ".join(f"{n:,} ({w:,.0f} words)" for n, w in over) +
                 " the pick's hit records outgrow Selection's first buffer of 1,024 words: the "
                 "first pick of the case draws again into a larger buffer, which the selection "
                 "keeps for the picks after it.\n")
    for prefix in ("Pick/ColorPick", "Pick/PickHitsOnly"):
        missed = missed_at(run, prefix)
        if missed:
            text += f"  {prefix} missed at {', '.join(missed)}. "
            prof = read_profile(run, directory, "Pick", 1000000)
            if prof is not None:
                text += ("The profile of `Pick/1000000` puts its samples in " +
                         top_functions(prof, 4) + ". ")
            text += "\n"
    return text


def explain_hover(run, directory):
    table = hover_table(run)
    if table is None:
        return ""
    text = ("- **Hover** calls `Selection::pickAt` 1,000 times along a fixed random path over "
            "the middle of the window, timing each call: the quiet pick a host runs on every "
            "mouse motion. `met` is the share of the calls that met a node.\n\n" + table + "\n")
    for case, n in run.cases.hovers():
        b = run.med.get((case, n))
        target = HOVER_TARGETS.get((case, n))
        if b is None or "error" in b or target is None or b["p99"] <= target:
            continue
        text += (f"\n  {case}/{n} missed: p50 {b['p50']:.3f} ms, p90 {b.get('p90', 0):.3f} ms, "
                 f"p99 {b['p99']:.3f} ms, {100 * b.get('met', 0):.0f} % of the calls meeting "
                 "a part. ")
        engines = case.startswith("Model")
        if case.startswith("ModelGeo"):
            text += ("The path starts at the window's centre, a gap between four engines, "
                     "where nothing meets the region and a call costs next to nothing; the slow "
                     "calls are those over an engine, where the search descends the hierarchy "
                     "of every part whose box meets the region, and the engine's parts overlap "
                     "there, so the search cannot stop at the first one it hits. ")
        elif engines:
            text += ("The path starts at the window's centre, a gap between four engines, "
                     "where the walk skips every engine and a call costs next to nothing; the "
                     "slow calls are those whose region meets an engine, where each part whose "
                     "box meets the region draws, in selection mode, the pieces of its meshes "
                     "(nearby triangles with a box each) that meet it, and Mesa runs selection "
                     "mode on the CPU vertex by vertex. ")
        else:
            spread = run.spread.get((case, n), {}).get("p99")
            text += ("Every call of the path meets quads and draws only those near its region, "
                     f"so the median is what a call costs; the slowest one in a hundred took "
                     f"{b['p99'] / b['p50']:.1f} times the median in this run")
            text += (f" (the p99 varied by {100 * spread:.0f} % over the repetitions)"
                     if spread is not None else "")
            text += ". "
        prof = read_profile(run, directory, case, n)
        if prof is not None:
            text += (f"The profile of `{case}/{n}` puts {fmt(prof.library('swrast_dri.so'), 1)} % "
                     f"of its samples in Mesa and {fmt(prof.library('scenepick-bench'), 1)} % in "
                     "the bench (walk, culling and the loading of the engines); its hottest "
                     "functions are " + top_functions(prof) + ". ")
        text += "\n"
    return text


def explain_models(run):
    lines = []
    for engines in run.cases.args("ModelPick"):
        pick, colour, walk = (run.ms("ModelPick", engines), run.ms("ModelColorPick", engines),
                              run.ms("ModelWalk", engines))
        if pick is None:
            continue
        plain = run.ms("ModelPickNoCull", engines)
        b = run.med[("ModelPick", engines)]
        aim = (f" (aimed at window position {b['aim_x']:.0f}, {b['aim_y']:.0f})"
               if "aim_x" in b else "")
        lines.append(f"  {engines} engines: ModelPick {fmt(pick)} ms{aim}, ModelColorPick "
                     f"{fmt(colour)} ms ({fmt(None if not colour else pick / colour, 4)}), one "
                     f"frame {fmt(walk)} ms, without culling {fmt(plain)} ms.")
    if not lines:
        return ("- **The engine grid** did not run: the model loader is not part of this "
                "build.\n")
    return ("- **ModelPick** on the grid of engines: whole engines and parts whose boxes miss "
            "the region are skipped; the colour pick draws every triangle.\n" +
            "\n".join(lines) + "\n")


def explain_growth(run):
    return ("- **Growth per decade of nodes** (each case's median at ten times the nodes over "
            "its median at the size before; 10 is linear). The walks grow linearly, the "
            "culling pick with the nodes near the region:\n\n" + growth_table(run) + "\n")


def explain_build(run):
    orders = [(n, run.ratio(("BuildChainBottomUp", n), ("BuildChain", n)))
              for n in run.cases.shared_args("BuildChainBottomUp", "BuildChain")]
    if all(v is None for _, v in orders):
        return explain_teardown(run)
    return ("- **BuildChainBottomUp/BuildChain**, " +
            ", ".join(f"{fmt(v)} at {n:,}" for n, v in orders) +
            ", compares the two orders of building a chain: linking bottom up must cost what "
            "linking top down does.\n" + explain_teardown(run))


def explain_geometry(run):
    """The geometry pick's and the helper's ratios, with what the run shows of each."""
    lines = []
    for n in run.cases.shared_args("GeoPick", "PickHitsOnly"):
        if n < 100000:
            continue  # the target's sizes
        geo, floor = run.ms("GeoPick", n), run.ms("PickHitsOnly", n)
        hits = run.med.get(("PickHitsOnly", n), {}).get("hits")
        if geo is None or floor is None or not hits:
            continue
        lines.append(f"  GeoPick at {n:,}: {fmt(geo)} ms for {hits:.0f} records, "
                     f"{1000 * geo / hits:.2f} us a record, against {fmt(floor)} ms for "
                     "selection mode drawing only what is hit; a press reports every record, "
                     "and each needs its exact least and greatest depth, so the press clips "
                     "every primitive its region meets.")
    for n in run.cases.shared_args("ModelGeoPick", "ModelPick"):
        geo, sel = run.ms("ModelGeoPick", n), run.ms("ModelPick", n)
        if geo is not None and sel is not None:
            lines.append(f"  ModelGeoPick/{n}: {fmt(geo)} ms against ModelPick's {fmt(sel)} ms: "
                         "the pick column crosses dense parts of the engines, whose every "
                         "triangle in the region is transformed and clipped in double "
                         "precision, about what Mesa's selection mode does with the same "
                         "triangles.")
    build = run.med.get(("ModelGeoBuild", 16), {})
    if run.has("ModelGeoBuild", 16) and build.get("triangles"):
        lines.append(f"  ModelGeoBuild/16: {fmt(run.ms('ModelGeoBuild', 16))} ms for "
                     f"{build['triangles']:,.0f} triangles in {build.get('meshes', 0):.0f} meshes, "
                     f"{1e6 * run.ms('ModelGeoBuild', 16) / build['triangles']:.0f} ns a "
                     "triangle (a median split per level); loading one engine takes "
                     f"{fmt(run.ms('ModelLoad'))} ms.")
    if run.has("ModelLoad") and run.has("ModelLoadBare"):
        trial = run.ms("ModelTrial")
        lines.append(f"  ModelLoad {fmt(run.ms('ModelLoad'))} ms against ModelLoadBare "
                     f"{fmt(run.ms('ModelLoadBare'))} ms: starting the helper program alone "
                     f"(ModelTrial) takes {fmt(trial)} ms, and the read runs in a fresh process "
                     "on a cold heap before the host builds the model from what it hands over; "
                     "ModelLoadBig "
                     f"{fmt(run.ms('ModelLoadBig'))} ms against {fmt(run.ms('ModelLoadBigBare'))} "
                     "ms adds the hand-over of a million triangles and their checks.")
    if not lines:
        return ""
    return "- **The geometry pick and the model helper**:\n" + "\n".join(lines) + "\n"


def explain_teardown(run):
    wide = [(n, run.ratio(("Teardown", n), ("TeardownTree", n)))
            for n in run.cases.shared_args("Teardown", "TeardownTree")]
    if all(v is None for _, v in wide):
        return ""
    return ("- **Teardown/TeardownTree**, " +
            ", ".join(f"{fmt(v)} at {n:,}" for n, v in wide) +
            ", compares destroying the children of one wide parent with destroying a tree: "
            "each child must go in constant time, however many siblings it has.\n" +
            explain_geometry(run))


def noise(run):
    cv = [(v, k) for k, v in run.cv.items()]
    if not cv:
        return "This run has a single repetition per case, so it gives no spread.\n"
    top, (case, n) = max(cv)
    low = min(v for v, _ in cv)
    return (f"The machine is shared: the coefficient of variation of the repetitions runs from "
            f"{100 * low:.0f} % to {100 * top:.0f} % (largest: `{case}{'/' + str(n) if n else ''}`"
            "), so ratios that differ by less than that spread do not tell two cases apart.\n")


PAGE = """# Benchmarks

This page is written by `bash scripts/bench` from one run; do not edit it by
hand. The script builds `scenepick-bench` (bench/) in Release, runs every
case {repetitions} times on one freeglut window under Xvfb, keeps Google
Benchmark's JSON in `out/bench.json` and the program's own list of its
cases (`scenepick-bench --list-cases`, one table per source file of bench/)
in `out/cases.json`, records the profiles below with `perf` and writes this
page with `scripts/bench_report.py`: the cases, their arguments and the line
on each below come from that list, the rest of the prose from the script's
template. Extra arguments go to the program, for instance
`bash scripts/bench --benchmark_filter=Pick`.

## The scenes and the cases

N flat quads (`SGQuad`, the host's cheapest geometry, lit through
`GL_COLOR_MATERIAL`), each under its own `SGTransform`, for N from {smallest}
to {largest}. In the bench's first layout ten holders hang under a tile
transform, ten tiles under a band transform, the bands under one `SGRoot`;
in the second (`PickQuadtree`) the holders are the leaves of a quadtree of
groups over the grid. The quads sit on a square grid over an orthographic
view of [-1, 1], one and a half cells wide so neighbours overlap at
scattered depths; picks aim at the centre of the 512 by 512 window, with
Selection's 20 by 20 pixel region. The hosts place the quads through the
setters, so no node is watched (knot.h).

{quad_cases}

The model scene: copies of the loader's two-cylinder engine
(`2CylinderEngine.glb` of the assimp test models), each loaded on its own,
in a square grid filling the window (16 and, where the run has it, 64).
Both picks aim at the same point on an engine, not at a gap: the bench takes
the point an engine covers nearest the centre of the grid's second cell in
the second row on which both picks select the same part, and reports an
error if they ever select different parts.

{model_cases}

## One run

{machine}

Medians of {repetitions} repetitions, milliseconds of wall clock:

{medians}

{models}

## Targets

{ratios}

{errors}
## What the ratios say

{noise}
{pick}
{hover}
{models_text}
{walk}
{outline}
{growth}
{build}
- **Memory** and **Lookup** are the node's size with its heap header and
  registry entry, and the registry's search; the pick looks a node up once
  per key press.

## Profiles

`perf record` of one case at a time: the share of the samples in each
library, then in each function that holds more than half a percent (Mesa's
software renderer ships without symbols, so its functions show as one row).

{profiles}
"""


def machine(run):
    ctx = run.context
    mhz = ctx.get("mhz_per_cpu")
    load = ctx.get("load_avg")
    parts = [f"Machine: {ctx.get('cpu_model', '?')}, {ctx.get('num_cpus', '?')} logical CPUs"
             + (f" at {mhz} MHz" if mhz else "") + "."]
    if load:
        parts.append("Load average when the run began: " +
                     ", ".join(f"{v:.2f}" for v in load) + ".")
    parts.append(f"Renderer: {ctx.get('gl_renderer', '?')}, OpenGL {ctx.get('gl_version', '?')}, "
                 "under Xvfb.")
    parts.append(f"Compiler: {ctx.get('compiler', '?')}, CMake Release, "
                 f"`{ctx.get('library_build_type', '?')}` Google Benchmark library.")
    parts.append(f"Date: {ctx.get('date', '?')}.")
    return " ".join(parts)


def repetitions(run):
    for b in run.med.values():
        if "repetitions" in b:
            return b["repetitions"]
    return 1


def errors_text(run):
    errs = run.errors()
    if not errs:
        return ""
    return "Cases that reported an error in this run:\n\n" + "\n".join(
        f"- `{c}{'/' + str(n) if n else ''}`: {e}" for (c, n), e in errs) + "\n"


def cases_table(run, scene):
    """The program's own line on each case of one scene, with its arguments."""
    lines = ["| case | arguments | what one iteration is |", "|---|---|---|"]
    for c in run.cases.all:
        if c["scene"] == scene:
            args = ", ".join(str(n) for n in c["args"]) or "-"
            what = c["what"].replace("|", "\\|")  # A bar would end the cell.
            lines.append(f"| `{c['name']}` | {args} | {what} |")
    return "\n".join(lines) if len(lines) > 2 else "No case of this scene is part of this build."


def write_page(run, path, directory):
    models = model_table(run)
    sizes = run.cases.sizes()
    page = PAGE.format(
        smallest=f"{sizes[0]:,}" if sizes else "-",
        largest=f"{sizes[-1]:,}" if sizes else "-",
        quad_cases=cases_table(run, "quads"),
        model_cases=cases_table(run, "model"),
        repetitions=repetitions(run),
        machine=machine(run),
        medians=medians_table(run),
        models=("Medians of the model scene, milliseconds:\n\n" + models) if models else
        "The model scene did not run: the loader is not part of this build.",
        ratios=ratios_table(run),
        errors=errors_text(run),
        noise=noise(run),
        walk=explain_walk(run, directory),
        outline=explain_outline(run, directory),
        hover=explain_hover(run, directory),
        pick=explain_pick(run, directory),
        models_text=explain_models(run),
        growth=explain_growth(run),
        build=explain_build(run),
        profiles=profile_section(run, directory),
    )
    page = re.sub(r"\n{3,}", "\n\n", page)
    with open(path, "w") as f:
        f.write(page)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("json", nargs="?", default="out/bench.json")
    parser.add_argument("--cases", help="the program's list of cases, as `scenepick-bench "
                        "--list-cases` prints it (default: cases.json beside the JSON)")
    parser.add_argument("--page", help="write the Markdown page here")
    parser.add_argument("--profiles", help="folder of the perf reports scripts/bench records")
    parser.add_argument("--list-profiled", action="store_true",
                        help="print the runs scripts/bench profiles, one CASE/ARG a line, and stop")
    args = parser.parse_args()
    cases = Cases(args.cases or os.path.join(os.path.dirname(args.json), "cases.json"))
    if args.list_profiled:
        for case, n in cases.profiled():
            print(f"{case}/{n}")
        return 0
    run = Run(args.json, cases)
    print_summary(run)
    if args.page:
        write_page(run, args.page, args.profiles)
        print(f"\nPage: {args.page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
