#!/usr/bin/env python3
"""Hostile model files, made at test time, and their run through the demo.

    hostile_models.py make DIR             writes the corpus into DIR
    hostile_models.py run DEMO DIR         makes it and runs each file through DEMO

Every file is at most a few tens of MB on disk, most a few hundred bytes; what
makes it hostile is what it asks of a reader: trees deeper than any stack, nodes that instance one another,
declared sizes far beyond the file, headers that never end, numbers at the
edge of float, names of pipes and loops where files should be.

`run` starts DEMO once per file, with a script of two clicks, under a wall-clock
limit, and checks what a user would see: the file is shown (exit 0), or it is
refused (exit 2) with exactly one line on standard error,
`scenepick-demo: FILE: reason`, whose reason starts as the table below says.
A crash, a hang past the limit, a peak resident size past the memory bound
(the demo's own on a plain triangle, plus what the loader's docs allow a
read: 1 GiB, 16 bytes per byte of the file and its 256 MiB stack), or any
other standard error fails the run. SCENEPICK_HOSTILE_SECONDS sets the limit
(default 60), SCENEPICK_HOSTILE_JOBS the processes at a time (default 4).
"""

import base64
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

SHOWN = "shown"  # the file loads and is drawn
REFUSED = "refused"  # any reason, as long as it is one line

# The loader's limits, as the docs state them.
MAX_DEPTH = 1000
MEMORY_BOUND = 1 << 30  # what a read may take beyond the program and its data
BYTES_PER_BYTE = 16  # what it may take more per byte of data
STACK = 256 << 20  # and the stack it reads on


def triangle_collada(body, library_nodes=""):
    """A Collada document with one triangle geometry `tri`, `body` as its
    visual scene and `library_nodes` as its node library."""
    return (
        '<?xml version="1.0" encoding="utf-8"?>\n'
        '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
        '<library_geometries><geometry id="tri"><mesh>\n'
        '<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>\n'
        '<technique_common><accessor source="#pa" count="3" stride="3">'
        '<param name="X" type="float"/><param name="Y" type="float"/>'
        '<param name="Z" type="float"/></accessor></technique_common></source>\n'
        '<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>\n'
        '<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/>'
        "<p>0 1 2</p></triangles>\n"
        "</mesh></geometry></library_geometries>\n"
        + (f"<library_nodes>{library_nodes}</library_nodes>\n" if library_nodes else "")
        + f'<library_visual_scenes><visual_scene id="s">\n{body}\n'
        "</visual_scene></library_visual_scenes>\n"
        '<scene><instance_visual_scene url="#s"/></scene>\n</COLLADA>\n'
    )


def nested_collada(depth):
    return triangle_collada(
        "".join(f'<node id="n{i}">' for i in range(depth))
        + '<instance_geometry url="#tri"/>'
        + "</node>" * depth
    )


def doubling_collada(levels):
    """Each library level instances the one below twice: 2^levels nodes."""
    nodes = ['<node id="l0"><instance_geometry url="#tri"/></node>']
    for i in range(1, levels + 1):
        nodes.append(
            f'<node id="l{i}"><instance_node url="#l{i - 1}"/>'
            f'<instance_node url="#l{i - 1}"/></node>'
        )
    return triangle_collada(f'<node id="top"><instance_node url="#l{levels}"/></node>', "".join(nodes))


def gltf(nodes, scenes_nodes, buffer_uri=None, positions=None, extra=None):
    """A glTF 2.0 document of one triangle mesh held by node 0, its buffer
    inline as a data URI unless buffer_uri names a file."""
    pos = positions or [0, 0, 0, 1, 0, 0, 0, 1, 0]
    data = struct.pack("<9f", *pos)
    uri = buffer_uri or "data:application/octet-stream;base64," + base64.b64encode(data).decode()
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": scenes_nodes}],
        "nodes": nodes,
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "buffers": [{"uri": uri, "byteLength": len(data)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(data)}],
        "accessors": [
            {
                "bufferView": 0,
                "componentType": 5126,
                "count": 3,
                "type": "VEC3",
                "min": [min(pos[0::3]), min(pos[1::3]), min(pos[2::3])],
                "max": [max(pos[0::3]), max(pos[1::3]), max(pos[2::3])],
            }
        ],
    }
    if extra:
        doc.update(extra)
    return json.dumps(doc)


def gltf_chain(depth):
    nodes = [{"children": [i + 1]} if i + 1 < depth else {"mesh": 0} for i in range(depth)]
    return gltf(nodes, [0])


def glb(json_text, bin_bytes=b"", json_length=None, total_length=None, bin_length=None):
    j = json_text.encode()
    j += b" " * (-len(j) % 4)
    body = struct.pack("<II", len(j) if json_length is None else json_length, 0x4E4F534A) + j
    if bin_bytes or bin_length is not None:
        b = bin_bytes + b"\0" * (-len(bin_bytes) % 4)
        body += struct.pack("<II", len(b) if bin_length is None else bin_length, 0x004E4942) + b
    total = 12 + len(body) if total_length is None else total_length
    return struct.pack("<4sII", b"glTF", 2, total) + body


def glb_of_triangle(**lengths):
    data = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    doc = json.loads(gltf([{"mesh": 0}], [0]))
    doc["buffers"] = [{"byteLength": len(data)}]
    return glb(json.dumps(doc), data, **lengths)


def x_nested(depth):
    mesh = "Mesh m {\n3;\n0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n1;\n3;0,1,2;;\n}\n"
    return "xof 0303txt 0032\n" + "Frame f {\n" * depth + mesh + "}\n" * depth


def ply_header(fmt, elements, end=True):
    lines = ["ply", f"format {fmt} 1.0"]
    for name, count, props in elements:
        lines.append(f"element {name} {count}")
        lines += props
    if end:
        lines.append("end_header")
    return ("\n".join(lines) + "\n").encode()


VERTEX_PROPS = ["property float x", "property float y", "property float z"]
FACE_PROPS = ["property list uchar int vertex_indices"]


def noise(n, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(n))


def stl_binary(count, triangles):
    out = b"\0" * 80 + struct.pack("<I", count)
    for tri in triangles:
        out += struct.pack("<12fH", 0, 0, 1, *tri, 0)
    return out


# name, contents (bytes, str, or a function of the folder that makes the
# file and returns its name), what the run must show, and the start of the
# reason when the file is refused.
def corpus():
    tri = [0, 0, 0, 1, 0, 0, 0, 1, 0]
    return [
        # glTF: depth, cycles, sizes, floats, references to what is no file.
        ("chain-1000.gltf", gltf_chain(MAX_DEPTH + 1), SHOWN, None),
        ("chain-1001.gltf", gltf_chain(MAX_DEPTH + 2), REFUSED, "has a node tree deeper than"),
        ("chain-20000.gltf", gltf_chain(20000), REFUSED, "has a node tree deeper than"),
        ("chain-1000000.gltf", gltf_chain(1000000), REFUSED, "cannot be read: the loader "),
        ("self-child.gltf", gltf([{"mesh": 0, "children": [0]}], [0]), REFUSED, ""),
        ("mutual-children.gltf", gltf([{"children": [1]}, {"mesh": 0, "children": [0]}], [0]), REFUSED, ""),
        ("huge-buffer.gltf", gltf([{"mesh": 0}], [0], extra={"buffers": [{"uri": "x.bin", "byteLength": 0xFFFFFFFF}]}), REFUSED, ""),
        ("huge-accessor.gltf", gltf([{"mesh": 0}], [0], extra={"accessors": [{"bufferView": 0, "componentType": 5126, "count": 0x3FFFFFFF, "type": "VEC3"}]}), REFUSED, ""),
        ("nested-arrays.gltf", '{"asset":{"version":"2.0"},"extras":' + "[" * 200000 + "]" * 200000 + "}", REFUSED, ""),
        ("float-edge.gltf", gltf([{"mesh": 0, "scale": [1e-39, 1e-39, 1e-39]}], [0], positions=[-3e38, -3e38, 0, 3e38, -3e38, 0, 0, 3e38, 0]), SHOWN, None),
        ("fifo-buffer.gltf", fifo_buffer, REFUSED, "cannot be read: refers to pipe.bin: is not a regular file"),
        ("device-buffer.gltf", device_buffer, REFUSED, "cannot be read: refers to zero.bin: is not a regular file"),
        ("loop-buffer.gltf", loop_buffer, REFUSED, "cannot be read: refers to loop.bin: too many levels of symbolic links"),
        ("dir-buffer.gltf", gltf([{"mesh": 0}], [0], buffer_uri="."), REFUSED, ""),
        # GLB: declared lengths against the file's own.
        ("json-chunk-4g.glb", glb_of_triangle(json_length=0xFFFFFFF8), REFUSED, "cannot be read: declares a chunk"),
        ("total-4g.glb", glb_of_triangle(total_length=0xFFFFFFF0), REFUSED, "cannot be read: declares"),
        ("bin-chunk-4g.glb", glb_of_triangle(bin_length=0xFFFFFFF0), REFUSED, "cannot be read: declares a chunk"),
        ("truncated.glb", glb_of_triangle()[:40], REFUSED, ""),
        ("noise.glb", b"glTF\x02\0\0\0" + noise(600, 1), REFUSED, ""),
        # OBJ
        ("index-out.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", REFUSED, ""),
        ("index-huge.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4294967295\n", REFUSED, ""),
        ("index-negative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -9\n", REFUSED, ""),
        ("float-overflow.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", REFUSED, ""),
        ("float-edge.obj", "v -3.4e38 -3.4e38 0\nv 3.4e38 -3.4e38 0\nv 0 3.4e38 0\nf 1 2 3\n", SHOWN, None),
        ("fifo-material.obj", fifo_material, SHOWN, None),
        ("only-lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", REFUSED, ""),
        # PLY: headers that never end, counts beyond the file.
        ("no-end-header.ply", b"ply\nformat ascii 1.0\nelement vertex 3\n", REFUSED, "has a header without end_header"),
        ("end-header-in-comment.ply", b"ply\r\nformat ascii 1.0\r\nelement vertex 3\r\ncomment end_header\r\n", REFUSED, "has a header without end_header"),
        ("binary-noise.ply", ply_header("binary_little_endian", [("vertex", 3, VERTEX_PROPS), ("face", 1, FACE_PROPS)]) + noise(4000, 2), REFUSED, ""),
        ("binary-count-huge.ply", ply_header("binary_little_endian", [("vertex", 0x7FFFFFFF, VERTEX_PROPS)]) + noise(64, 3), REFUSED, "declares more"),
        ("ascii-count-huge.ply", ply_header("ascii", [("vertex", 4000000000, VERTEX_PROPS)]) + b"0 0 0\n", REFUSED, "declares more"),
        ("list-huge.ply", ply_header("binary_little_endian", [("vertex", 3, VERTEX_PROPS), ("face", 1, ["property list uint int vertex_indices"])]) + struct.pack("<9f", *tri) + struct.pack("<I", 0xFFFFFFFF), REFUSED, ""),
        # STL
        ("count-huge.stl", stl_binary(0xFFFFFFFF, [tri]), REFUSED, ""),
        ("nan.stl", stl_binary(1, [[float("nan")] * 9]), REFUSED, ""),
        ("endless.stl", "solid x\n" + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\n" * 1000, REFUSED, ""),
        # Collada: instancing that loops or expands, nesting deeper than any stack.
        ("self-instance.dae", triangle_collada('<node id="a"><instance_geometry url="#tri"/><instance_node url="#a"/></node>'), REFUSED, "has nodes that instance one another in a loop"),
        ("mutual-instance.dae", triangle_collada('<node id="top"><instance_node url="#a"/></node>', '<node id="a"><instance_node url="#b"/></node><node id="b"><instance_geometry url="#tri"/><instance_node url="#a"/></node>'), REFUSED, "has nodes that instance one another in a loop"),
        ("nested-10000.dae", nested_collada(10000), REFUSED, "has a node tree deeper than"),
        ("doubling-20.dae", doubling_collada(20), REFUSED, "has more than"),
        ("doubling-24.dae", doubling_collada(24), REFUSED, "has more than"),
        ("doubling-12.dae", doubling_collada(12), SHOWN, None),
        # OFF
        ("counts-huge.off", "OFF\n4000000000 1 0\n0 0 0\n", REFUSED, "declares more"),
        ("face-huge.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4000000000 0 1 2\n", REFUSED, ""),
        # X
        ("nested-100000.x", x_nested(100000), REFUSED, "has a node tree deeper than"),
        ("mesh-count-huge.x", "xof 0303txt 0032\nMesh m { 4000000000; 0;0;0;; 1; 3;0,1,2;;; }\n", REFUSED, ""),
        # The file itself is no file.
        ("loop.obj", symlink_loop, REFUSED, "too many levels of symbolic links"),
        ("pipe.stl", fifo_main, REFUSED, "is not a regular file"),
    ]


def fresh(folder, name):
    """The path of name in folder, with whatever an earlier run left there gone."""
    path = os.path.join(folder, name)
    if os.path.lexists(path):
        os.unlink(path)
    return path


def fifo_buffer(folder):
    os.mkfifo(fresh(folder, "pipe.bin"))
    return write(folder, "fifo-buffer.gltf", gltf([{"mesh": 0}], [0], buffer_uri="pipe.bin"))


def device_buffer(folder):
    os.symlink("/dev/zero", fresh(folder, "zero.bin"))
    return write(folder, "device-buffer.gltf", gltf([{"mesh": 0}], [0], buffer_uri="zero.bin"))


def loop_buffer(folder):
    os.symlink("loop.bin", fresh(folder, "loop.bin"))
    return write(folder, "loop-buffer.gltf", gltf([{"mesh": 0}], [0], buffer_uri="loop.bin"))


def fifo_material(folder):
    os.mkfifo(fresh(folder, "pipe.mtl"))
    return write(folder, "fifo-material.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n")


def symlink_loop(folder):
    os.symlink("loop.obj", fresh(folder, "loop.obj"))
    return "loop.obj"


def fifo_main(folder):
    os.mkfifo(fresh(folder, "pipe.stl"))
    return "pipe.stl"


def write(folder, name, contents):
    with open(fresh(folder, name), "wb") as f:
        f.write(contents.encode() if isinstance(contents, str) else contents)
    return name


def make(folder):
    os.makedirs(folder, exist_ok=True)
    made = []
    for name, contents, outcome, reason in corpus():
        made_name = contents(folder) if callable(contents) else write(folder, name, contents)
        made.append((os.path.join(folder, made_name), outcome, reason))
    return made


def run_one(demo, path, seconds):
    """Runs the demo on one file with a script of two clicks, under a
    wall-clock limit; returns its exit status (None if it had to be killed),
    its standard error, its peak resident size in bytes and the time taken."""
    with tempfile.TemporaryFile() as script, tempfile.TemporaryFile() as err:
        script.write(b"click 80 60\nclick 80 60\n")
        script.seek(0)
        started = time.monotonic()
        proc = subprocess.Popen([demo, "--size", "160x120", "--script", "-", path], stdin=script, stdout=subprocess.DEVNULL, stderr=err)
        status = None
        while True:
            pid, wait_status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid != 0:
                status = os.waitstatus_to_exitcode(wait_status)
                break
            if time.monotonic() - started > seconds:
                proc.kill()
                _, _, usage = os.wait4(proc.pid, 0)
                break
            time.sleep(0.02)
        proc.returncode = status  # reaped here, not by Popen
        err.seek(0)
        return status, err.read().decode("latin-1"), usage.ru_maxrss * 1024, time.monotonic() - started


def check(demo, path, outcome, reason, seconds, base):
    """What went wrong with one file, as a list of lines."""
    status, err, peak, elapsed = run_one(demo, path, seconds)
    size = os.stat(path).st_size if os.path.isfile(path) else 0
    ceiling = base + MEMORY_BOUND + BYTES_PER_BYTE * size + STACK
    lines = err.splitlines()
    problems = []
    if status is None:
        problems.append(f"still running after {seconds:.0f} s")
    elif status < 0:
        problems.append(f"killed by signal {-status}")
    elif status == 0:
        if outcome == REFUSED:
            problems.append("shown, but should be refused")
        if lines:
            problems.append("standard error not empty: " + " | ".join(lines[:3]))
    elif status == 2:
        prefix = f"scenepick-demo: {path}: "
        if len(lines) != 1 or not lines[0].startswith(prefix):
            problems.append("not one line FILE: reason: " + " | ".join(lines[:3]))
        elif outcome == SHOWN:
            problems.append("refused, but should be shown: " + lines[0])
        elif reason and not lines[0][len(prefix):].startswith(reason):
            problems.append(f"reason should start {reason!r}: {lines[0]}")
    else:
        problems.append(f"exit status {status}: " + " | ".join(lines[:3]))
    if peak > ceiling:
        problems.append(f"peak resident size {peak >> 20} MB, over the bound of {ceiling >> 20} MB")
    summary = lines[0] if len(lines) == 1 else f"exit {status}"
    return f"{os.path.basename(path)}: {elapsed:.1f} s, {peak >> 20} MB, {summary}", problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        for path, _, _ in make(sys.argv[2]):
            print(path)
        return 0
    if len(sys.argv) != 4 or sys.argv[1] != "run":
        print(__doc__, file=sys.stderr)
        return 1
    demo, folder = sys.argv[2], sys.argv[3]
    seconds = float(os.environ.get("SCENEPICK_HOSTILE_SECONDS", "60"))
    jobs = int(os.environ.get("SCENEPICK_HOSTILE_JOBS", "4"))
    files = make(folder)
    # The demo's own size, on the smallest file it shows, is what the bound
    # is counted from.
    base = write(folder, "baseline.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    status, err, peak, _ = run_one(demo, os.path.join(folder, base), seconds)
    if status != 0:
        print(f"hostile models: the demo does not show a plain triangle: {err}", file=sys.stderr)
        return 1
    print(f"hostile models: the demo alone peaks at {peak >> 20} MB; a file may add "
          f"{MEMORY_BOUND >> 20} MB, {BYTES_PER_BYTE} bytes a byte and a {STACK >> 20} MB stack")
    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda f: check(demo, *f, seconds, peak), files))
    failed = 0
    for line, problems in results:
        print(line)
        for p in problems:
            print("    FAILED: " + p)
        failed += 1 if problems else 0
    print(f"hostile models: {len(files)} files, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
