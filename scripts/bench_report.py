#!/usr/bin/env python3
"""Reads a scenepick-bench JSON file and prints its medians and the ratios
the project holds itself to, each against its target. With --page it also
writes docs/benchmarks.md from the same run: every figure on that page comes
from the JSON (and from the profiles scripts/bench records beside it); only
the prose below, which says what each case measures and how to read the
ratios, is written by hand.

usage: bench_report.py JSON [--page FILE] [--profiles DIR]
"""
import argparse
import json
import os
import re
import sys

SIZES = (1000, 10000, 100000)
SCENE_CASES = ("Walk", "WalkBare", "WalkOutlined", "Pick", "PickNoCull", "PickMiss", "PickBare",
               "PickFloor", "CullTest", "ColorPick", "Build", "BuildChain", "BuildChainBottomUp")
MODEL_CASES = ("ModelWalk", "ModelPick", "ModelPickNoCull", "ModelColorPick", "ModelFrame",
               "ModelLoad", "ModelTrial", "ModelSave", "ManipHover", "ManipHoverOutline")
ENGINES = 16
# The cases scripts/bench profiles, and the file each profile is kept in.
PROFILED = (("Pick", 100000), ("Walk", 100000))


def profile_name(case, n):
    return f"profile-{case}-{n}"


# ---------------------------------------------------------------------------
# Reading the run


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    cvs = {}
    for b in data["benchmarks"]:
        parts = b["run_name"].split("/")
        key = (parts[0], int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None)
        if b.get("error_occurred"):
            medians[key] = {"error": b.get("error_message", "error")}
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "cv":
                cvs[key] = b["real_time"]
            if b.get("aggregate_name") != "median":
                continue
        medians[key] = b
    return data["context"], medians, cvs


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


class Run:
    def __init__(self, path):
        self.context, self.med, self.cv = load(path)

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


def checks():
    out = []
    for n in SIZES:
        out.append(Check(f"Walk/WalkBare at {n:,}", ("Walk", n), ("WalkBare", n),
                         1.05 if n >= 10000 else None))
    for n in SIZES:
        out.append(Check(f"Pick/Walk at {n:,}", ("Pick", n), ("Walk", n),
                         1.0 if n >= 10000 else None))
    pick_colour = {10000: 0.15, 100000: 0.3}
    for n in SIZES:
        out.append(Check(f"Pick/ColorPick at {n:,}", ("Pick", n), ("ColorPick", n),
                         pick_colour.get(n)))
    out.append(Check("ModelPick/ModelColorPick", ("ModelPick", ENGINES),
                     ("ModelColorPick", ENGINES), 0.05))
    out.append(Check("ModelPick/ModelWalk", ("ModelPick", ENGINES), ("ModelWalk", ENGINES), 0.05))
    out.append(Check("Walk(100k)/Walk(10k)", ("Walk", 100000), ("Walk", 10000), 12, 8))
    for n in SIZES:
        out.append(Check(f"Pick/PickNoCull at {n:,}", ("Pick", n), ("PickNoCull", n)))
    for n in SIZES:
        out.append(Check(f"PickMiss/ColorPick at {n:,}", ("PickMiss", n), ("ColorPick", n)))
    for n in SIZES:
        out.append(Check(f"PickMiss/PickFloor at {n:,}", ("PickMiss", n), ("PickFloor", n)))
    for n in SIZES:
        out.append(Check(f"PickBare/WalkBare at {n:,}", ("PickBare", n), ("WalkBare", n)))
    out.append(Check("ModelPick/ModelPickNoCull", ("ModelPick", ENGINES),
                     ("ModelPickNoCull", ENGINES)))
    # Linking a chain bottom up costs what linking it top down does; how each
    # grows with size is shown beside the scene's own build.
    for n in SIZES:
        out.append(Check(f"BuildChainBottomUp/BuildChain at {n:,}", ("BuildChainBottomUp", n),
                         ("BuildChain", n), 1.5))
    for case in ("Build", "BuildChain", "BuildChainBottomUp"):
        out.append(Check(f"{case}(100k)/{case}(10k)", (case, 100000), (case, 10000)))
    return out


def memory_rows(run):
    rows = []
    mem = run.med.get(("Memory", None))
    if mem is not None and "error" not in mem:
        per, size = mem["bytes_per_node"], mem["sizeof_Knot"]
        rows.append(("bytes per node / sizeof(Knot)", f"{per:.1f} / {size:.0f} = {per / size:.3f}",
                     "<= 1.15", "met" if per <= 1.15 * size else "MISSED"))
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
    lines = ["| case | " + " | ".join(f"{n:,}" for n in SIZES) + " | CV, largest |",
             "|---|" + "---:|" * len(SIZES) + "---:|"]
    for case in SCENE_CASES:
        cells = [fmt(run.ms(case, n)) for n in SIZES]
        cv = [run.cv[(case, n)] for n in SIZES if (case, n) in run.cv]
        if any(c != "-" for c in cells):
            lines.append(f"| {case} | " + " | ".join(cells) + " | " +
                         (f"{100 * max(cv):.0f} %" if cv else "-") + " |")
    return "\n".join(lines)


def model_table(run):
    lines = ["| case | median | CV |", "|---|---:|---:|"]
    found = False
    for case in MODEL_CASES:
        for n in (ENGINES, None):
            if run.has(case, n):
                found = True
                name = f"{case}/{n}" if n else case
                cv = run.cv.get((case, n))
                lines.append(f"| {name} | {fmt(run.ms(case, n))} | " +
                             (f"{100 * cv:.0f} %" if cv is not None else "-") + " |")
    return "\n".join(lines) if found else None


def ratios_table(run):
    lines = ["| ratio | value | target | status |", "|---|---:|---|---|"]
    for c in checks():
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


def read_profile(directory, case, n):
    if directory is None:
        return None
    base = os.path.join(directory, profile_name(case, n))
    if not os.path.exists(base + ".txt"):
        return None
    return Profile(base + ".txt", base + "-dso.txt")


def profile_section(run, directory):
    parts = []
    for case, n in PROFILED:
        prof = read_profile(directory, case, n)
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


def explain_walk(run, directory):
    big = run.ratio(("Walk", 100000), ("WalkBare", 100000))
    mid = run.ratio(("Walk", 10000), ("WalkBare", 10000))
    missed = [c for c in checks() if c.name.startswith("Walk/WalkBare") and
              c.status(run) == "MISSED"]
    text = (f"- **Walk/WalkBare** is what the scene graph costs over the OpenGL calls it must "
            f"make: {fmt(mid)} at 10,000 and {fmt(big)} at 100,000 in this run. ")
    if not missed:
        return text + "Both within the target.\n"
    prof = read_profile(directory, "Walk", 100000)
    walk_share = None if prof is None else prof.function("scenepick-bench", "Knot::traversal")
    text += (f"Missed at {', '.join(c.name.split(' at ')[1] for c in missed)}. The walk draws "
             "from nodes that live wherever the host allocated them (here, one heap block "
             "each, in build order) and asks for the next sibling and the next child ahead "
             "of reaching them, while the floor reads its copies of the same matrices from "
             "packed arrays: the gap is the reading of the nodes themselves. ")
    if walk_share is not None:
        text += (f"The profile of `Walk/100000` below puts {walk_share:.1f} % of the samples "
                 "in `Knot::traversal`, a loop that does little but hand each node's matrices "
                 "to OpenGL: its share is the time spent waiting for the nodes. ")
    text += ("Closing the gap takes nodes laid out for the walk (each child list beside its "
             "node, children packed together), which is where the nodes are allocated, not "
             "something culling or the host layer can change.\n")
    return text


def explain_pick(run, directory):
    lines = []
    for n in (10000, 100000):
        pick, colour = run.ms("Pick", n), run.ms("ColorPick", n)
        if pick is None or colour is None:
            continue
        miss, floor, test = run.ms("PickMiss", n), run.ms("PickFloor", n), run.ms("CullTest", n)
        plain = run.ms("PickNoCull", n)
        per_node = None if test is None else test * 1e6 / n
        warm = run.ms("CullTest", SIZES[0])
        warm_note = ("" if warm is None or n == SIZES[0] else
                     f", against {fmt(warm * 1e6 / SIZES[0], 0)} ns at {SIZES[0]:,} nodes, whose "
                     "boxes stay in the cache: the rest is reading each box from memory")
        lines.append(
            f"  At {n:,}: Pick {fmt(pick)} ms against ColorPick {fmt(colour)} ms, "
            f"{fmt(pick / colour)}; without culling (PickNoCull) {fmt(plain)} ms. "
            f"A pick that culls every shape (PickMiss, aimed outside the window) still takes "
            f"{fmt(miss)} ms, {fmt(None if miss is None else miss / colour)} of ColorPick on "
            f"its own; the same names and matrices from flat arrays (PickFloor) take "
            f"{fmt(floor)} ms. The culling test alone (CullTest) takes {fmt(per_node, 0)} ns "
            f"a node here{warm_note}.")
    checks_missed = [c for c in checks() if c.name.startswith("Pick/ColorPick") and
                     c.status(run) == "MISSED"]
    text = ("- **Pick/ColorPick** sets selection mode with culling against the technique most "
            "programs use instead, implemented competently (colour inside the primitive, "
            "scissor on the region, one read-back); the colour pick does not cull.\n")
    text += "\n".join(lines) + "\n"
    if checks_missed:
        prof = read_profile(directory, "Pick", 100000)
        pick_share = None if prof is None else prof.function("scenepick-bench", "Knot::traversal")
        text += (f"  Missed at {', '.join(c.name.split(' at ')[1] for c in checks_missed)}. "
                 "Culling leaves almost nothing to draw, so what a pick costs is the walk over "
                 "every node: PickMiss over ColorPick is the least any pick through this walk "
                 "can reach, whatever it culls, and PickMiss over PickFloor is what reading "
                 "the nodes adds to the bare calls. ")
        if pick_share is not None:
            mesa = prof.library("swrast_dri.so")
            hot = prof.hottest_addresses("swrast_dri.so", 3)
            text += (f"The profile of `Pick/100000` puts {pick_share:.1f} % of its samples in "
                     f"`Knot::traversal` and {fmt(mesa, 1)} % in Mesa, {hot:.1f} % of them on "
                     "its three hottest instructions, which a disassembly shows to be the "
                     "loads of the matrices the walk hands to `glMultMatrixd`: the time goes "
                     "to bringing the nodes in from memory, not to drawing. ")
        text += ("Going lower takes either a node layout made for the walk (see Walk/WalkBare) "
                 "or culling whole subtrees from the boxes of their children, which needs the "
                 "walk's help: a geometry node sees neither its siblings nor its children's "
                 "boxes.\n")
    return text


def explain_models(run):
    pick, colour, walk = (run.ms("ModelPick", ENGINES), run.ms("ModelColorPick", ENGINES),
                          run.ms("ModelWalk", ENGINES))
    if pick is None:
        return ("- **The engine grid** did not run: the model loader is not part of this "
                "build.\n")
    plain = run.ms("ModelPickNoCull", ENGINES)
    b = run.med[("ModelPick", ENGINES)]
    aim = (f" (both aimed at window position {b['aim_x']:.0f}, {b['aim_y']:.0f})"
           if "aim_x" in b else "")
    return (f"- **ModelPick** takes {fmt(pick)} ms{aim}, against {fmt(colour)} ms for the "
            f"colour-ID peer over the same meshes and {fmt(walk)} ms for one frame; "
            f"without culling the pick takes {fmt(plain)} ms. The engines' parts are few and "
            "large, so a box test per part skips nearly every triangle; the colour pick "
            "draws every one of them.\n")


def explain_growth(run):
    r = run.ratio(("Walk", 100000), ("Walk", 10000))
    if r is None:
        return ""
    text = (f"- **Walk(100k)/Walk(10k)**, {fmt(r)}: growth with the size of the scene, linear "
            "near 10, more where the larger scene no longer fits in the cache. ")
    if r < 8:
        cv = [run.cv.get(("Walk", n)) for n in (10000, 100000)]
        text += ("Below 8, the smaller scene ran slow rather than the larger fast: ")
        if None not in cv:
            text += (f"the spread of the repetitions was {100 * cv[0]:.0f} % at 10,000 and "
                     f"{100 * cv[1]:.0f} % at 100,000 in this run, and a scene of 10,000 nodes "
                     "fits in the cache only while the programs beside it leave it room. ")
    return text + "\n"


def explain_build(run):
    orders = [run.ratio(("BuildChainBottomUp", n), ("BuildChain", n)) for n in SIZES]
    growth = [(case, run.ratio((case, 100000), (case, 10000)))
              for case in ("Build", "BuildChain", "BuildChainBottomUp")]
    if all(v is None for v in orders):
        return ""
    return ("- **BuildChainBottomUp/BuildChain**, " + ", ".join(fmt(v) for v in orders) +
            " at the three sizes, compares the two orders of building a chain: linking bottom "
            "up must cost what linking top down does. From 10,000 to 100,000 nodes " +
            ", ".join(f"{case} grows by {fmt(v, 1)}" for case, v in growth) +
            ": 10 is linear, and more is the cost of nodes that no longer fit in the cache.\n")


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
Benchmark's JSON in `out/bench.json`, records the profiles below with
`perf` and writes this page with `scripts/bench_report.py`, whose template
holds the prose. Extra arguments go to the program, for instance
`bash scripts/bench --benchmark_filter=Pick`.

## The scenes and the cases

N flat quads (`SGQuad`, the host's cheapest geometry, lit through
`GL_COLOR_MATERIAL`), each under its own `SGTransform`, ten holders under a
tile transform, ten tiles under a band transform, the bands under one
`SGRoot`: four levels. The quads sit on a square grid over an orthographic
view of [-1, 1], one and a half cells wide so neighbours overlap at scattered
depths; picks aim at the centre of the 512 by 512 window, with Selection's
20 by 20 pixel region.

| case | what one iteration is |
|---|---|
| `Walk` | `root.traversal(-1)` in render mode, then `glFinish` |
| `WalkBare` | the very same OpenGL calls from a flat loop over copied arrays: the floor |
| `WalkOutlined` | `root.traversal(root.getID())`: every node outlined with a wire cube |
| `Pick` | a left click at the centre through `Selection::mousePressed`, then the right-click release; the camera culls the shapes outside the pick's clip volume (`PickCulling`); console to a null buffer |
| `PickNoCull` | the same with culling off: every shape drawn in selection mode |
| `PickMiss` | a click far outside the window: every shape culled, so only the walk's names and matrices and the culling test remain |
| `PickBare` | the flat loop in selection mode under the same pick projection, every shape drawn: the floor of a pick without culling |
| `PickFloor` | the flat loop's names and matrices alone in selection mode, no shape: the floor of any pick that walks every node |
| `CullTest` | the culling test alone for every quad (one model-view read, the box, the clip test), each quad inside the region so every plane is tested |
| `ColorPick` | the peer technique: every holder's quad in a colour encoding its identity (set inside the primitive, so it is vertex data and no state change), lighting, dithering and smooth shading off, scissor on the 20 by 20 region, depth test on, one `glReadPixels` of the region, nearest identity to the centre decoded; no culling |
| `Build` | constructing and linking the scene's nodes |
| `BuildChain` | a chain of N transforms, each the only child of the one before, built top down (each node linked before its own child exists) |
| `BuildChainBottomUp` | the same chain assembled from its leaf (each node adopts the chain built so far) |
| `Lookup` | `Knot::getNode` of random live identities with 1,000,000 nodes registered |
| `Memory` | allocator bytes in use (`mallinfo2`) after creating 1,000,000 `Knot`s on the heap, divided by their number: node, heap header and registry entry |

The model scene: 16 copies of the loader's two-cylinder engine
(`2CylinderEngine.glb` of the assimp test models), each loaded on its own,
in a 4 by 4 grid filling the window. Both picks aim at the same point on an
engine, not at a gap (the window's centre falls between four copies): the
bench takes the point an engine covers nearest the centre of the grid's
second cell in the second row on which both picks select the same part, and
reports an error if they ever select different parts.

| case | what one iteration is |
|---|---|
| `ModelWalk/16` | one lit frame of the grid, then `glFinish` |
| `ModelPick/16` | a pick through `Selection`, as `Pick` does, culling |
| `ModelPickNoCull/16` | the same pick with culling off |
| `ModelColorPick/16` | the colour-ID peer: every mesh drawn with vertex arrays in its part's identity colour, scissored to the region, no culling |
| `ModelLoad`, `ModelTrial`, `ModelFrame`, `ModelSave` | the loader's own cases, in the table when the run has them: one load of the engine (its trial in a child process included); the trial's fixed cost alone, around a read that does nothing; one frame of one engine; one save of it as `.glb` |
| `ManipHover` | one pointer motion with no button over one engine, as the demo frames it: `Manipulator::passiveMotion`, one quiet pick (`pickAt`) at the next point of a loop round the engine and off it, then `glFinish`; `part_changes_per_motion` is how often the part under the pointer changed, each change one redisplay |
| `ManipHoverOutline` | the yellow outline of the part under the window's centre, as a frame draws it after the scene (`Manipulator::drawHover`), then `glFinish` |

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
{walk}
{pick}
{models_text}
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


def write_page(run, path, directory):
    models = model_table(run)
    page = PAGE.format(
        repetitions=repetitions(run),
        machine=machine(run),
        medians=medians_table(run),
        models=("Medians of the model scene, milliseconds:\n\n" + models) if models else
        "The model scene did not run: the loader is not part of this build.",
        ratios=ratios_table(run),
        errors=errors_text(run),
        noise=noise(run),
        walk=explain_walk(run, directory),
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
    parser.add_argument("--page", help="write the Markdown page here")
    parser.add_argument("--profiles", help="folder of the perf reports scripts/bench records")
    args = parser.parse_args()
    run = Run(args.json)
    print_summary(run)
    if args.page:
        write_page(run, args.page, args.profiles)
        print(f"\nPage: {args.page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
