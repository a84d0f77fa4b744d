"""quarn-simplify from glTF to glTF: a file of two primitives with their own
materials, a texture read from a file beside it and a small node tree is
simplified; the output keeps the document (materials, textures, samplers,
nodes, the image's bytes), each primitive its material, and no vertex
leaves its primitive's side. The written file reads back in the tool and,
where Debian's gltfpack is installed, in gltfpack."""

import base64
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

TOOL = os.environ["QUARN_SIMPLIFY"]
N = 12  # quads per side of each primitive's grid


def png_1x1():
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\x80\x00"))
            + chunk(b"IEND", b""))


def grid(x0):
    """A bumpy (N+1) x (N+1) grid over [x0, x0 + 1] x [0, 1]."""
    positions, normals, uvs, tangents, indices = [], [], [], [], []
    for j in range(N + 1):
        for i in range(N + 1):
            x, y = x0 + i / N, j / N
            positions += [x, y, 0.05 * math.sin(7 * x) * math.cos(5 * y)]
            normals += [0, 0, 1]
            uvs += [i / N, j / N]
            tangents += [1, 0, 0, 1]
    for j in range(N):
        for i in range(N):
            a = j * (N + 1) + i
            indices += [a, a + 1, a + N + 2, a, a + N + 2, a + N + 1]
    return positions, normals, uvs, tangents, indices


class Document:
    def __init__(self):
        self.bin = bytearray()
        self.views, self.accessors = [], []

    def add(self, values, fmt, component_type, kind, count, bounds=False):
        while len(self.bin) % 4:
            self.bin.append(0)
        offset = len(self.bin)
        self.bin += struct.pack("<%d%s" % (len(values), fmt), *values)
        self.views.append({"buffer": 0, "byteOffset": offset,
                           "byteLength": len(self.bin) - offset})
        accessor = {"bufferView": len(self.views) - 1,
                    "componentType": component_type, "count": count, "type": kind}
        if bounds:
            accessor["min"] = [min(values[k::3]) for k in range(3)]
            accessor["max"] = [max(values[k::3]) for k in range(3)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def primitive(self, x0, material):
        positions, normals, uvs, tangents, indices = grid(x0)
        n = len(positions) // 3
        return {"attributes": {
                    "POSITION": self.add(positions, "f", 5126, "VEC3", n, True),
                    "NORMAL": self.add(normals, "f", 5126, "VEC3", n),
                    "TEXCOORD_0": self.add(uvs, "f", 5126, "VEC2", n),
                    "TANGENT": self.add(tangents, "f", 5126, "VEC4", n)},
                "indices": self.add(indices, "H", 5123, "SCALAR", len(indices)),
                "material": material}


KEPT = {
    "materials": [
        {"name": "painted", "pbrMetallicRoughness": {
            "baseColorTexture": {"index": 0}, "metallicFactor": 0.25}},
        {"name": "plain", "doubleSided": True, "pbrMetallicRoughness": {
            "baseColorFactor": [0.5, 0.25, 1.0, 1.0]}}],
    "textures": [{"sampler": 0, "source": 0}],
    # Both wraps given: the library writes the default wrapT (the same).
    "samplers": [{"magFilter": 9729, "wrapS": 33071, "wrapT": 10497}],
    "nodes": [{"name": "root", "children": [1]},
              {"name": "body", "mesh": 0, "translation": [1.0, 2.0, 3.0]}],
    "scenes": [{"nodes": [0]}],
    "scene": 0,
}


def write_input(folder):
    document = Document()
    primitives = [document.primitive(0.0, 0), document.primitive(1.0, 1)]
    with open(os.path.join(folder, "texture.png"), "wb") as out:
        out.write(png_1x1())
    with open(os.path.join(folder, "mesh.bin"), "wb") as out:
        out.write(document.bin)
    gltf = dict(KEPT, asset={"version": "2.0"},
                images=[{"uri": "texture.png"}],
                meshes=[{"name": "tiles", "primitives": primitives}],
                accessors=document.accessors, bufferViews=document.views,
                buffers=[{"byteLength": len(document.bin), "uri": "mesh.bin"}])
    path = os.path.join(folder, "tiles.gltf")
    with open(path, "w") as out:
        json.dump(gltf, out)
    return path


def read_glb(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, version, length = struct.unpack_from("<4sII", data)
    assert magic == b"glTF" and version == 2 and length == len(data)
    json_length, kind = struct.unpack_from("<I4s", data, 12)
    assert kind == b"JSON"
    document = json.loads(data[20:20 + json_length])
    bin_length, kind = struct.unpack_from("<I4s", data, 20 + json_length)
    assert kind == b"BIN\0"
    start = 28 + json_length
    return document, data[start:start + bin_length]


def read_gltf(path):
    with open(path) as f:
        document = json.load(f)
    uri = document["buffers"][0]["uri"]
    return document, base64.b64decode(uri.split(",", 1)[1])


def view_bytes(document, binary, view):
    v = document["bufferViews"][view]
    return binary[v.get("byteOffset", 0):v.get("byteOffset", 0) + v["byteLength"]]


def positions(document, binary, accessor):
    a = document["accessors"][accessor]
    assert a["componentType"] == 5126 and a["type"] == "VEC3"
    raw = view_bytes(document, binary, a["bufferView"])
    return [struct.unpack_from("<3f", raw, 12 * k) for k in range(a["count"])]


class GltfEndToEnd(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.input = write_input(self.folder.name)

    def simplify(self, source, output, *options):
        run = subprocess.run([TOOL, source, "-o", output, "--no-diagnostics", "--json",
                              *options], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def check_kept(self, document, binary, summary):
        for key, value in KEPT.items():
            self.assertEqual(document[key], value, key)
        image = document["images"][0]
        self.assertNotIn("uri", image)
        self.assertEqual(image["mimeType"], "image/png")
        self.assertEqual(view_bytes(document, binary, image["bufferView"]), png_1x1())
        primitives = document["meshes"][0]["primitives"]
        self.assertEqual([p["material"] for p in primitives], [0, 1])
        triangles = 0
        seam = []
        for side, primitive in enumerate(primitives):
            self.assertEqual(sorted(primitive["attributes"]),
                             ["NORMAL", "POSITION", "TEXCOORD_0"])
            # No collapse across primitives: each keeps to its own side.
            xs = [p[0] for p in positions(document, binary,
                                          primitive["attributes"]["POSITION"])]
            self.assertGreaterEqual(min(xs), side - 1e-6)
            self.assertLessEqual(max(xs), side + 1 + 1e-6)
            seam.append(sorted(p for p in positions(
                document, binary, primitive["attributes"]["POSITION"]) if p[0] == 1.0))
            triangles += document["accessors"][primitive["indices"]]["count"] // 3
        self.assertEqual(triangles, summary["output_triangles"])
        # Where the two meet, their borders kept the same vertices: no crack.
        self.assertGreaterEqual(len(seam[0]), 2)
        self.assertEqual(seam[0], seam[1])

    def test_materials_images_and_nodes_survive_simplification(self):
        glb = os.path.join(self.folder.name, "out.glb")
        summary = self.simplify(self.input, glb, "--ratio", "0.25")
        self.assertEqual(summary["input_triangles"], 4 * N * N)
        self.assertLess(summary["output_triangles"], N * N + 10)
        self.assertEqual(summary["dropped_attributes"], ["TANGENT"])
        document, binary = read_glb(glb)
        self.check_kept(document, binary, summary)
        # Our own file reads back, and in text form keeps the same.
        text = os.path.join(self.folder.name, "again.gltf")
        again = self.simplify(glb, text, "--ratio", "1")
        self.assertEqual(again["input_triangles"], summary["output_triangles"])
        self.assertEqual(again["dropped_attributes"], [])
        document, binary = read_gltf(text)
        self.check_kept(document, binary, again)

    def test_written_file_opens_in_gltfpack(self):
        gltfpack = shutil.which("gltfpack")
        if gltfpack is None:
            self.skipTest("gltfpack is not installed")
        glb = os.path.join(self.folder.name, "out.glb")
        self.simplify(self.input, glb, "--ratio", "0.5")
        plain = os.path.join(self.folder.name, "plain.glb")
        self.simplify(self.input, plain[:-4] + ".ply", "--ratio", "0.5")
        self.simplify(plain[:-4] + ".ply", plain, "--ratio", "1")
        for written in (glb, plain):
            packed = os.path.join(self.folder.name, "packed.glb")
            run = subprocess.run([gltfpack, "-i", written, "-o", packed],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, written + ": " + run.stderr)
            self.assertGreater(os.path.getsize(packed), 0)
        # gltfpack's own output (quantized integers placed by the node's
        # transform) reads, simplifies and is written back as floats under
        # the same transform, without the quantization extension.
        again = os.path.join(self.folder.name, "again.glb")
        self.simplify(packed, again, "--ratio", "0.5")
        before, _ = read_glb(packed)
        after, _ = read_glb(again)
        self.assertIn("KHR_mesh_quantization", before.get("extensionsRequired", []))
        self.assertEqual(after["nodes"], before["nodes"])
        self.assertNotIn("KHR_mesh_quantization", after.get("extensionsRequired", []))
        run = subprocess.run([gltfpack, "-i", again, "-o", packed],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("quantiz", run.stderr)


if __name__ == "__main__":
    unittest.main()
