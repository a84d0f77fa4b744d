"""One small object of each mesh and model class, built with the classes
modules, for the conversion tests."""

import corvane_py_mesh as mesh
import corvane_py_model as model

SQUARE_2D = [[0, 0], [1, 0], [1, 1], [0, 1]]
TETRA_3D = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]


def point_set(d):
    return getattr(mesh, f"PointSet{d}D")(SQUARE_2D if d == 2 else TETRA_3D)


def edged_curve(d):
    return getattr(mesh, f"EdgedCurve{d}D")(
        SQUARE_2D if d == 2 else TETRA_3D, [[0, 1], [1, 2], [2, 3]])


def polygonal_surface(d):
    points = SQUARE_2D if d == 2 else [p + [0] for p in SQUARE_2D]
    return getattr(mesh, f"PolygonalSurface{d}D")(points, [[0, 1, 2, 3]])


def triangulated_surface(d):
    points = SQUARE_2D if d == 2 else [p + [0] for p in SQUARE_2D]
    return getattr(mesh, f"TriangulatedSurface{d}D")(
        points, [[0, 1, 2], [0, 2, 3]])


def regular_grid(d):
    return getattr(mesh, f"RegularGrid{d}D")(
        [0] * d, [2] * d, [0.5] * d)


def raster_image(d):
    cells = 2 ** d
    return getattr(mesh, f"RasterImage{d}D")(
        [2] * d, [[10 * i, 0, 255] for i in range(cells)])


def tetrahedral_solid(d=3):
    return mesh.TetrahedralSolid3D(TETRA_3D, [[0, 1, 2, 3]])


def hybrid_solid(d=3):
    points = TETRA_3D + [[1, 1, 1]]
    return mesh.HybridSolid3D(points, [[0, 1, 2, 3], [1, 2, 3, 4]])


def polyhedral_solid(d=3):
    return mesh.PolyhedralSolid3D(
        TETRA_3D, [[[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]]])


def _fill_2d(section):
    section.add_corner("corner", point_set(2))
    section.add_line("line", edged_curve(2))
    section.add_surface("surface", triangulated_surface(2))
    return section


def _fill_3d(brep):
    brep.add_corner("corner", point_set(3))
    brep.add_line("line", edged_curve(3))
    brep.add_surface("surface", triangulated_surface(3))
    brep.add_block("block", tetrahedral_solid())
    return brep


def section():
    return _fill_2d(model.Section())


def cross_section():
    return _fill_2d(model.CrossSection())


def brep():
    return _fill_3d(model.BRep())


def structural_model():
    return _fill_3d(model.StructuralModel())


# The nineteen functions in the module's order: Python name, the function of
# the conversion library it binds (as the recording library names it), and
# a maker of a fitting object.
FUNCTIONS = [
    ("save_viewable_edged_curve2D", "save_viewable_edged_curve<2>", lambda: edged_curve(2)),
    ("save_viewable_point_set2D", "save_viewable_point_set<2>", lambda: point_set(2)),
    ("save_viewable_polygonal_surface2D", "save_viewable_polygonal_surface<2>", lambda: polygonal_surface(2)),
    ("save_viewable_regular_grid2D", "save_viewable_regular_grid<2>", lambda: regular_grid(2)),
    ("save_viewable_triangulated_surface2D", "save_viewable_triangulated_surface<2>", lambda: triangulated_surface(2)),
    ("save_viewable_edged_curve3D", "save_viewable_edged_curve<3>", lambda: edged_curve(3)),
    ("save_viewable_hybrid_solid3D", "save_viewable_hybrid_solid<3>", hybrid_solid),
    ("save_viewable_point_set3D", "save_viewable_point_set<3>", lambda: point_set(3)),
    ("save_viewable_polygonal_surface3D", "save_viewable_polygonal_surface<3>", lambda: polygonal_surface(3)),
    ("save_viewable_polyhedral_solid3D", "save_viewable_polyhedral_solid<3>", polyhedral_solid),
    ("save_viewable_regular_grid3D", "save_viewable_regular_grid<3>", lambda: regular_grid(3)),
    ("save_viewable_tetrahedral_solid3D", "save_viewable_tetrahedral_solid<3>", tetrahedral_solid),
    ("save_viewable_triangulated_surface3D", "save_viewable_triangulated_surface<3>", lambda: triangulated_surface(3)),
    ("save_viewable_section", "save_viewable_section", section),
    ("save_viewable_brep", "save_viewable_brep", brep),
    ("save_viewable_cross_section", "save_viewable_cross_section", cross_section),
    ("save_viewable_structural_model", "save_viewable_structural_model", structural_model),
    ("save_viewable_raster_image2D", "save_viewable_raster_image<2>", lambda: raster_image(2)),
    ("save_viewable_raster_image3D", "save_viewable_raster_image<3>", lambda: raster_image(3)),
]
