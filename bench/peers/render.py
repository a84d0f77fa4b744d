#!/usr/bin/python3
"""Renders meshes side by side into one PNG: flat shading, visible edges, the
same camera for every panel, each panel labelled with its name and triangle
count.

  render.py A.off B.ply [...] -o out.png [--labels "input,ours,CGAL LT"]
            [--azimuth DEG] [--elevation DEG] [--zoom F] [--focus X,Y,Z]

Reads OFF, PLY, OBJ, STL and VTP. Renders off screen with VTK (Debian
python3-vtk9); without a display it runs itself under xvfb-run (Debian xvfb).
"""

import argparse
import os
import shutil
import sys

import numpy as np


def read_off(path):
    import vtk
    from vtk.util import numpy_support

    with open(path, "r", errors="replace") as f:
        words = []
        for line in f:
            line = line.split("#", 1)[0].split()
            words.extend(line)
    if not words or not words[0].endswith("OFF"):
        raise ValueError(f"{path}: not an OFF file")
    at = 1
    nv, nf = int(words[at]), int(words[at + 1])
    at += 3
    points = np.array(words[at:at + 3 * nv], dtype=np.float64).reshape(nv, 3)
    at += 3 * nv
    cells = vtk.vtkCellArray()
    for _ in range(nf):
        n = int(words[at])
        cells.InsertNextCell(n)
        for i in range(n):
            cells.InsertCellPoint(int(words[at + 1 + i]))
        at += 1 + n
        # Skip an optional colour after the indices: the next face starts with
        # a count, so extra numbers on the line cannot be told apart from it in
        # a word stream; OFF files with face colours are not supported.
    vtk_points = vtk.vtkPoints()
    vtk_points.SetData(numpy_support.numpy_to_vtk(points, deep=True))
    polydata = vtk.vtkPolyData()
    polydata.SetPoints(vtk_points)
    polydata.SetPolys(cells)
    return polydata


def read_mesh(path):
    import vtk

    extension = os.path.splitext(path)[1].lower()
    readers = {".ply": vtk.vtkPLYReader, ".obj": vtk.vtkOBJReader,
               ".stl": vtk.vtkSTLReader, ".vtp": vtk.vtkXMLPolyDataReader}
    if extension == ".off":
        return read_off(path)
    if extension not in readers:
        raise ValueError(f"{path}: unknown format (OFF, PLY, OBJ, STL, VTP)")
    if not os.path.isfile(path):
        raise ValueError(f"{path}: no such file")
    reader = readers[extension]()
    reader.SetFileName(path)
    reader.Update()
    polydata = reader.GetOutput()
    if polydata.GetNumberOfCells() == 0:
        raise ValueError(f"{path}: no faces read")
    return polydata


def checker_texture(cells_u, cells_v):
    """A checkerboard image of cells_u x cells_v cells, 32 pixels each."""
    import vtk
    image = vtk.vtkImageData()
    image.SetDimensions(32 * cells_u, 32 * cells_v, 1)
    image.AllocateScalars(vtk.VTK_UNSIGNED_CHAR, 3)
    for y in range(32 * cells_v):
        for x in range(32 * cells_u):
            dark = ((x // 32) + (y // 32)) % 2
            for c, (light, deep) in enumerate(((235, 40), (225, 90), (200, 160))):
                image.SetScalarComponentFromFloat(x, y, 0, c, deep if dark else light)
    texture = vtk.vtkTexture()
    texture.SetInputData(image)
    texture.RepeatOn()
    texture.InterpolateOff()
    return texture


def render(paths, output, labels, size, azimuth, elevation, zoom, focus, columns,
           checker=None):
    import vtk

    meshes = [read_mesh(p) for p in paths]
    bounds = np.array([m.GetBounds() for m in meshes])
    low, high = bounds[:, 0::2].min(axis=0), bounds[:, 1::2].max(axis=0)
    centre = np.array(focus) if focus else (low + high) / 2
    radius = np.linalg.norm(high - low) / 2 or 1.0

    camera = vtk.vtkCamera()
    camera.SetFocalPoint(*centre)
    # Far enough that the bounding sphere fits the 30° view.
    camera.SetPosition(*(centre + np.array([0.0, 0.0, radius / np.sin(np.radians(15))])))
    camera.SetViewUp(0, 1, 0)
    camera.Azimuth(azimuth)
    camera.Elevation(elevation)
    camera.OrthogonalizeViewUp()
    camera.SetClippingRange(0.01 * radius, 10 * radius)
    camera.Zoom(zoom)

    columns = columns or len(meshes)
    rows = (len(meshes) + columns - 1) // columns
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(size[0] * columns, size[1] * rows)
    for i, (mesh, label) in enumerate(zip(meshes, labels)):
        row, column = divmod(i, columns)
        renderer = vtk.vtkRenderer()
        renderer.SetViewport(column / columns, 1 - (row + 1) / rows,
                             (column + 1) / columns, 1 - row / rows)
        renderer.SetBackground(1, 1, 1)
        renderer.SetActiveCamera(camera)
        mapper = vtk.vtkPolyDataMapper()
        mapper.SetInputData(mesh)
        mapper.ScalarVisibilityOff()
        actor = vtk.vtkActor()
        actor.SetMapper(mapper)
        prop = actor.GetProperty()
        prop.SetInterpolationToFlat()
        prop.SetColor(0.75, 0.82, 0.92)
        if checker and mesh.GetPointData().GetTCoords() is not None:
            actor.SetTexture(checker_texture(*checker))
            prop.SetColor(1, 1, 1)
        prop.SetAmbient(0.25)
        prop.SetDiffuse(0.85)
        prop.EdgeVisibilityOn()
        prop.SetEdgeColor(0.1, 0.1, 0.15)
        prop.SetLineWidth(1)
        renderer.AddActor(actor)
        text = vtk.vtkTextActor()
        text.SetInput(f"{label}\n{mesh.GetNumberOfPolys():,} triangles")
        text.GetTextProperty().SetColor(0, 0, 0)
        text.GetTextProperty().SetBackgroundColor(1, 1, 1)
        text.GetTextProperty().SetBackgroundOpacity(0.85)
        text.GetTextProperty().SetFontSize(max(14, size[1] // 36))
        text.GetPositionCoordinate().SetCoordinateSystemToNormalizedViewport()
        text.GetPositionCoordinate().SetValue(0.02, 0.02)
        renderer.AddActor2D(text)
        light_kit = vtk.vtkLightKit()
        light_kit.AddLightsToRenderer(renderer)
        window.AddRenderer(renderer)
    window.Render()
    image = vtk.vtkWindowToImageFilter()
    image.SetInput(window)
    image.ReadFrontBufferOff()
    image.Update()
    writer = vtk.vtkPNGWriter()
    partial = output + ".partial.png"
    writer.SetFileName(partial)
    writer.SetInputConnection(image.GetOutputPort())
    writer.Write()
    os.replace(partial, output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("meshes", nargs="+", help="mesh files, one panel each")
    parser.add_argument("-o", "--output", required=True, help="PNG file to write")
    parser.add_argument("--labels", help="comma-separated panel labels (default: file names)")
    parser.add_argument("--size", default="800x800", help="size of one panel (default: %(default)s)")
    parser.add_argument("--columns", type=int, help="panels per row (default: all in one row)")
    parser.add_argument("--azimuth", type=float, default=30, help="degrees (default: %(default)s)")
    parser.add_argument("--elevation", type=float, default=20, help="degrees (default: %(default)s)")
    parser.add_argument("--zoom", type=float, default=1.0, help="camera zoom (default: %(default)s)")
    parser.add_argument("--focus", help="X,Y,Z the camera looks at (default: the centre)")
    parser.add_argument("--checker", help="UxV: texture meshes that have texture coordinates "
                        "(OBJ vt) with a checkerboard of U by V cells, as uvcheck judges them")
    args = parser.parse_args()

    labels = args.labels.split(",") if args.labels else [os.path.basename(p) for p in args.meshes]
    if len(labels) != len(args.meshes):
        parser.error(f"{len(labels)} labels for {len(args.meshes)} meshes")
    try:
        size = tuple(int(v) for v in args.size.lower().split("x"))
        if len(size) != 2 or min(size) < 16:
            raise ValueError
    except ValueError:
        parser.error("--size must be WIDTHxHEIGHT, at least 16x16")
    focus = None
    if args.focus:
        try:
            focus = [float(v) for v in args.focus.split(",")]
            if len(focus) != 3:
                raise ValueError
        except ValueError:
            parser.error("--focus must be X,Y,Z")
    if args.columns is not None and args.columns < 1:
        parser.error("--columns must be at least 1")
    checker = None
    if args.checker:
        try:
            checker = tuple(int(v) for v in args.checker.lower().split("x"))
            if len(checker) != 2 or min(checker) < 1:
                raise ValueError
        except ValueError:
            parser.error("--checker must be UxV, for example 16x8")

    # VTK's Debian build draws through X: without a display, start a virtual one.
    if not os.environ.get("DISPLAY") and not os.environ.get("RENDER_UNDER_XVFB"):
        xvfb = shutil.which("xvfb-run")
        if not xvfb:
            print("render.py: no display and no xvfb-run (Debian package xvfb)", file=sys.stderr)
            return 1
        os.environ["RENDER_UNDER_XVFB"] = "1"
        os.execv(xvfb, [xvfb, "-a", "-s", "-screen 0 1280x1024x24",
                        sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    try:
        render(args.meshes, args.output, labels, size, args.azimuth, args.elevation,
               args.zoom, focus, args.columns, checker)
    except ValueError as e:
        print(f"render.py: error: {e}", file=sys.stderr)
        return 1
    print(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
