#!/usr/bin/python3
"""The inputs of the side-by-side benchmark and how each is made.

Every input becomes BUILD/inputs/NAME.ply (binary PLY, double coordinates),
which every simplifier and the checker read:
  - the repository's own meshes (data/),
  - meshes of CGAL's demo data (Debian libcgal-demo:
    /usr/share/doc/libcgal-dev/data.tar.gz),
  - UV spheres with poles made by generate.py,
  - Loop subdivisions of a CGAL mesh, for speed (generate.py loop).

The UV benchmark (uvbench) has inputs of its own, BUILD/inputs/NAME.obj with
per-corner texture coordinates and normals (UV_CATALOGUE): UV spheres and
CGAL's camel with a cylindrical map (generate.py uv-sphere-obj, uv-cylinder).

  inputs.py [--build DIR] [NAME|GROUP ...]   prepares them (default: all)
  inputs.py --uv [--build DIR] [NAME ...]   prepares UV inputs (default: the
                                            uvbench set)
  inputs.py --list                          lists them
"""

import argparse
import json
import os
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CGAL_DATA = Path("/usr/share/doc/libcgal-dev/data.tar.gz")

# name: (group, kind, source, detail)
#   repo: a file of the repository; cgal: a member of CGAL's data.tar.gz;
#   sphere: triangles wanted; loop: (input name, levels)
CATALOGUE = {
    "fandisk": ("quality", "repo", "data/fandisk.off", "CAD part, closed"),
    "Wuson": ("quality", "repo", "data/Wuson.off", "character split along seams"),
    "sphereWithHole": ("quality", "repo", "data/sphereWithHole.stl", "unwelded STL, pinched hole"),
    "elephant": ("quality", "cgal", "elephant", "closed, genus 3"),
    "elephant-with-holes": ("quality", "cgal", "elephant-with-holes", "106 holes"),
    "cow": ("quality", "cgal", "cow", "closed, self-intersecting"),
    "triceratops": ("quality", "cgal", "triceratops", "closed, slivers"),
    "femur": ("quality", "cgal", "femur", "scan, genus 2"),
    "homer": ("quality", "cgal", "homer", "character, closed"),
    "mech-holes-shark": ("quality", "cgal", "mech-holes-shark", "CAD part, 4 borders"),
    "bull": ("quality", "cgal", "bull", "closed"),
    "lion-head": ("quality", "cgal", "lion-head", "scan, 1 border"),
    "blade": ("quality", "cgal", "blade", "CAD scan, 2 borders"),
    "camel": ("quality", "cgal", "camel", "closed"),
    "ChineseDragon-10kv": ("quality", "cgal", "ChineseDragon-10kv", "scan, 2 borders"),
    "mannequin-devil": ("quality", "cgal", "mannequin-devil", "scan, 1 border, self-intersecting"),
    "man": ("quality", "cgal", "man", "scan, closed"),
    "turbine": ("quality", "cgal", "turbine", "CAD part, genus 11"),
    "diplodocus": ("quality", "cgal", "diplodocus", "2 borders, non-manifold soup"),
    "armadillo": ("quality", "cgal", "armadillo", "scan, closed"),
    "bunny00": ("quality", "cgal", "bunny00", "scan, closed"),
    "bear": ("quality", "cgal", "bear", "character, closed"),
    "cheese": ("quality", "cgal", "cheese", "CAD part, genus 133"),
    "holes": ("quality", "cgal", "holes", "many holes"),
    "refined_elephant": ("quality", "cgal", "refined_elephant", "closed, locally refined"),
    "uvsphere-200k": ("quality", "sphere", 200000, "UV sphere with poles"),
    "uvsphere-1m": ("quality", "sphere", 1000000, "UV sphere with poles"),
    "loop-elephant-89k": ("speed", "loop", ("elephant", 2), "elephant Loop-subdivided twice"),
    "loop-elephant-1.4m": ("speed", "loop", ("elephant", 4), "elephant Loop-subdivided 4 times"),
    "loop-armadillo-3.3m": ("speed", "loop", ("armadillo", 3), "armadillo Loop-subdivided 3 times"),
}
GROUPS = ("quality", "speed")

# UV inputs, as OBJ. name: (kind, source, detail, in uvbench's default set)
#   sphere-obj: (meridians, rings, pole UVs); cylinder: (a CATALOGUE input, axis)
UV_CATALOGUE = {
    "uvsphere-128x64": ("sphere-obj", (128, 64, "corner"),
                        "UV sphere, a pole UV per pole triangle (128 copies of each pole)", True),
    "uvsphere-128x64-1pole": ("sphere-obj", (128, 64, "single"),
                              "UV sphere, one UV per pole (a single pole vertex)", True),
    "camel-uv": ("cylinder", ("camel", "z"),
                 "CGAL's camel, cylindrical UV map around its long axis (z, head to tail)", True),
    "uvsphere-448x224": ("sphere-obj", (448, 224, "corner"),
                         "UV sphere of 199 808 triangles, poles as uvsphere-128x64", False),
}


def select_uv(names):
    """UV input names (default: uvbench's set); unknown names raise
    ValueError."""
    if not names:
        return [n for n, e in UV_CATALOGUE.items() if e[3]]
    unknown = [n for n in names if n not in UV_CATALOGUE]
    if unknown:
        raise ValueError(f"unknown UV input(s) {', '.join(unknown)} (see --list)")
    return list(dict.fromkeys(names))


def prepare_uv(names, build, log=print):
    """Makes BUILD/inputs/NAME.obj for each UV input unless it exists (and
    the PLY inputs they are made from); returns {name: path}."""
    folder = Path(build) / "inputs"
    folder.mkdir(parents=True, exist_ok=True)
    bases = [UV_CATALOGUE[n][1][0] for n in names if UV_CATALOGUE[n][0] == "cylinder"
             and not (folder / f"{n}.obj").exists()]
    plys = prepare(list(dict.fromkeys(bases)), build, log) if bases else {}
    paths = {}
    for name in names:
        kind, source = UV_CATALOGUE[name][:2]
        target = folder / f"{name}.obj"
        paths[name] = target
        if target.exists():
            continue
        log(f"preparing UV input {name}")
        if kind == "sphere-obj":
            meridians, rings, poles = source
            _run([HERE / "generate.py", "uv-sphere-obj", str(meridians), str(rings),
                  target, "--pole-uv", poles])
        else:
            base, axis = source
            _run([HERE / "generate.py", "uv-cylinder", plys[base], target, "--axis", axis])
    return paths


def select(names):
    """Expands group names ("quality", "speed", "all") into input names, in
    catalogue order; unknown names raise ValueError."""
    wanted = set()
    for name in names or ["all"]:
        if name == "all":
            wanted.update(CATALOGUE)
        elif name in GROUPS:
            wanted.update(n for n, e in CATALOGUE.items() if e[0] == name)
        elif name in CATALOGUE:
            wanted.add(name)
        else:
            raise ValueError(f"unknown input '{name}' (see --list)")
    return [n for n in CATALOGUE if n in wanted]


def _run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed: {result.stderr.strip()}")
    return result.stdout


def _extract_cgal(members, directory):
    """Extracts data/meshes/NAME.off of CGAL's data tarball for each NAME."""
    if not CGAL_DATA.exists():
        raise RuntimeError(f"{CGAL_DATA} is missing: run bench/peers/setup (Debian libcgal-demo)")
    wanted = {f"data/meshes/{m}.off": m for m in members}
    found = {}
    with tarfile.open(CGAL_DATA, "r:gz") as tar:
        for member in tar:
            if member.name in wanted and member.isfile():
                path = Path(directory) / f"{wanted[member.name]}.off"
                path.write_bytes(tar.extractfile(member).read())
                found[wanted[member.name]] = path
    missing = set(members) - set(found)
    if missing:
        raise RuntimeError(f"not in {CGAL_DATA}: {', '.join(sorted(missing))}")
    return found


def prepare(names, build, log=print):
    """Makes BUILD/inputs/NAME.ply for each name (and the inputs they are made
    from) unless it exists; returns {name: path}."""
    build = Path(build)
    folder = build / "inputs"
    folder.mkdir(parents=True, exist_ok=True)
    converter = build / "peer_prepare"
    paths = {}
    todo = []
    for name in names:
        kind, source = CATALOGUE[name][1], CATALOGUE[name][2]
        if kind == "loop" and source[0] not in names:
            todo.append(source[0])
        todo.append(name)
    todo = list(dict.fromkeys(todo))
    missing = [n for n in todo if not (folder / f"{n}.ply").exists()]
    with tempfile.TemporaryDirectory() as scratch:
        cgal = [CATALOGUE[n][2] for n in missing if CATALOGUE[n][1] == "cgal"]
        extracted = _extract_cgal(cgal, scratch) if cgal else {}
        for name in todo:
            target = folder / f"{name}.ply"
            paths[name] = target
            if target.exists():
                continue
            kind, source = CATALOGUE[name][1], CATALOGUE[name][2]
            log(f"preparing input {name}")
            if kind == "repo":
                _run([converter, ROOT / source, target])
            elif kind == "cgal":
                _run([converter, extracted[source], target])
            elif kind == "sphere":
                _run([HERE / "generate.py", "uv-sphere", str(source), target])
            else:
                base, levels = source
                _run([HERE / "generate.py", "loop",
                      folder / f"{base}.ply", str(levels), target])
    return {n: paths[n] for n in names}


def main():
    parser = argparse.ArgumentParser(
        description="Prepares the benchmark's inputs as binary PLY files.")
    parser.add_argument("names", nargs="*", help="inputs or groups (quality, speed, all)")
    parser.add_argument("--build", default=str(ROOT / "build-peers"),
                        help="the folder bench/peers/setup built into (default: %(default)s)")
    parser.add_argument("--uv", action="store_true",
                        help="prepare UV inputs (OBJ) instead, for uvbench")
    parser.add_argument("--list", action="store_true", help="list the inputs and exit")
    args = parser.parse_args()
    if args.list:
        for name, (group, kind, source, detail) in CATALOGUE.items():
            print(f"{name:22} {group:8} {kind:7} {detail}")
        for name, (kind, source, detail, default) in UV_CATALOGUE.items():
            print(f"{name:22} {'uv' if default else 'uv-extra':8} {kind:7} {detail}")
        return 0
    try:
        if args.uv:
            prepared = prepare_uv(select_uv(args.names), args.build)
        else:
            prepared = prepare(select(args.names), args.build)
        for name, path in prepared.items():
            print(f"{name}: {path}")
    except (ValueError, RuntimeError) as e:
        print(f"inputs.py: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
