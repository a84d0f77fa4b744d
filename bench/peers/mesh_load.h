// Copied from the workplace's meshcheck tool (tools/meshcheck/src/mesh_load.h
// of the shared developer material), with fast_is_polygon_mesh made generic
// over the polygon type so that the CGAL runner can use it on triangle arrays.
//
// Loading a mesh file as CGAL sees it: read a polygon soup, repair it step by
// step (counting what every step changed), orient it, and build a
// CGAL::Surface_mesh. Shared by meshcheck and meshtool.
#pragma once

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <CGAL/IO/polygon_soup_io.h>
#include <CGAL/Polygon_mesh_processing/manifoldness.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/triangulate_faces.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mc {

// Optional per-phase wall times on stderr (meshcheck --timing).
struct Timing {
  bool on = false;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
};
inline Timing& timing() {
  static Timing t;
  return t;
}
inline void phase(const std::string& what) {
  if (!timing().on) return;
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - timing().t0).count();
  std::fprintf(stderr, "[%8.3f s] %s\n", s, what.c_str());
}

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = K::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
using Polygon = std::vector<std::size_t>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Counts what orient_polygon_soup reports through its visitor.
struct OrientCounter : PMP::Default_orientation_visitor {
  std::size_t* nm_edges;
  std::size_t* nm_vertices;
  std::size_t* duplicated;
  std::size_t* reversed;
  std::shared_ptr<std::set<std::pair<std::size_t, std::size_t>>> seen_edges =
      std::make_shared<std::set<std::pair<std::size_t, std::size_t>>>();
  OrientCounter(std::size_t* e, std::size_t* v, std::size_t* d, std::size_t* r)
      : nm_edges(e), nm_vertices(v), duplicated(d), reversed(r) {}
  // Called once for every polygon along such an edge: count each edge once.
  void non_manifold_edge(std::size_t a, std::size_t b, std::size_t) {
    if (seen_edges->insert(std::minmax(a, b)).second) ++*nm_edges;
  }
  void non_manifold_vertex(std::size_t, std::size_t) { ++*nm_vertices; }
  void duplicated_vertex(std::size_t, std::size_t) { ++*duplicated; }
  void polygon_orientation_reversed(std::size_t) { ++*reversed; }
};

// Same answer as PMP::is_polygon_soup_a_polygon_mesh (every polygon has >= 3 distinct
// vertices, no directed edge is used twice, the polygons around every vertex form one
// fan), in O(n log n) with flat arrays instead of std::set (6 s -> 0.5 s on 1.4M triangles).
template <class PolygonRange>
bool fast_is_polygon_mesh(const PolygonRange& polys, std::size_t npoints) {
  std::vector<std::pair<std::size_t, std::size_t>> dir;  // directed edges
  std::size_t ncorners = 0;
  for (const auto& p : polys) ncorners += p.size();
  dir.reserve(ncorners);
  for (const auto& p : polys) {
    const std::size_t n = p.size();
    if (n < 3) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] >= npoints) return false;
      for (std::size_t j = i + 1; j < n; ++j)
        if (p[i] == p[j]) return false;
      dir.emplace_back(p[i], p[(i + 1) % n]);
    }
  }
  std::sort(dir.begin(), dir.end());
  if (std::adjacent_find(dir.begin(), dir.end()) != dir.end()) return false;
  dir.clear();
  dir.shrink_to_fit();

  // Corners grouped by vertex (CSR): for each corner its previous and next vertex.
  std::vector<std::size_t> start(npoints + 1, 0);
  for (const auto& p : polys)
    for (std::size_t v : p) ++start[v + 1];
  for (std::size_t v = 0; v < npoints; ++v) start[v + 1] += start[v];
  std::vector<std::pair<std::size_t, std::size_t>> corner(ncorners);  // (prev, next)
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (const auto& p : polys) {
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i)
      corner[fill[p[i]]++] = {p[(i + n - 1) % n], p[(i + 1) % n]};
  }
  // Around vertex v, corner a is followed by corner b when a.next == b.prev (they share
  // the edge v-a.next). Directed edges are unique, so each corner has at most one
  // successor and one predecessor: the corners form paths and cycles, and v is manifold
  // when there is exactly one of them.
  std::vector<int> parent;
  for (std::size_t v = 0; v < npoints; ++v) {
    const std::size_t b = start[v], e = start[v + 1], k = e - b;
    if (k <= 1) continue;
    parent.assign(k, 0);
    for (std::size_t i = 0; i < k; ++i) parent[i] = (int)i;
    auto find = [&](int x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    std::size_t groups = k;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j < k; ++j)
        if (i != j && corner[b + i].second == corner[b + j].first) {
          int ri = find((int)i), rj = find((int)j);
          if (ri != rj) { parent[ri] = rj; --groups; }
        }
    if (groups != 1) return false;
  }
  return true;
}

struct Loaded {
  std::string path;
  bool read_ok = false;       // file could be read as a polygon soup
  bool mesh_ok = false;       // a Surface_mesh was built
  std::string error;

  // As read from the file.
  std::size_t file_vertices = 0, file_faces = 0, file_non_triangles = 0;
  // Soup repair (in this order).
  std::size_t merged_points = 0;       // points equal to an earlier point (merged)
  std::size_t collapsed_faces = 0;     // faces left with < 3 distinct corners, removed
  std::size_t pinched_split = 0;       // extra polygons made by splitting pinched polygons
  std::size_t duplicate_faces = 0;     // faces with the same corner set as another, removed
  std::size_t isolated_points = 0;     // points used by no face, removed
  // orient_polygon_soup.
  bool repaired = false;  // the soup repair steps ran
  bool oriented = false;  // orient_polygon_soup ran
  bool oriented_without_duplication = false;
  std::size_t nm_edges = 0, nm_vertices = 0, orient_duplicated = 0, reoriented_faces = 0;
  // duplicate_non_manifold_vertices on the built mesh (normally 0 after orienting).
  std::size_t mesh_duplicated = 0;
  bool polygon_mesh = false;
  std::size_t triangulated_faces = 0;  // non-triangle faces split by triangulate_faces

  Mesh mesh;

  std::size_t duplicated_vertices() const { return orient_duplicated + mesh_duplicated; }
  bool soup_manifold() const {
    return oriented_without_duplication && duplicated_vertices() == 0 && nm_edges == 0 &&
           nm_vertices == 0;
  }
};

inline Loaded load_mesh(const std::string& path, bool cgal_checks = false) {
  Loaded L;
  L.path = path;
  std::vector<Point> points;
  std::vector<Polygon> polys;
  if (!CGAL::IO::read_polygon_soup(path, points, polys)) {
    L.error = "cannot read a polygon soup from the file (format by extension: off ply obj stl)";
    return L;
  }
  if (polys.empty()) {
    L.read_ok = true;
    L.file_vertices = points.size();
    L.error = "the file has no faces";
    return L;
  }
  phase("  read polygon soup");
  L.read_ok = true;
  L.file_vertices = points.size();
  L.file_faces = polys.size();
  for (const auto& p : polys)
    if (p.size() != 3) ++L.file_non_triangles;
  for (const auto& p : polys)
    for (std::size_t id : p)
      if (id >= points.size()) {
        L.error = "a face refers to a vertex index out of range";
        return L;
      }

  // Same steps, same order as PMP::repair_polygon_soup, but counted one by one.
  K traits;
  L.merged_points = PMP::merge_duplicate_points_in_polygon_soup(points, polys);
  phase("  merge duplicate points");
  PMP::internal::simplify_polygons_in_polygon_soup(points, polys, traits);
  L.pinched_split = PMP::internal::split_pinched_polygons_in_polygon_soup(points, polys, traits);
  L.collapsed_faces = PMP::internal::remove_invalid_polygons_in_polygon_soup(points, polys);
  phase("  simplify / split / remove invalid polygons");
  L.duplicate_faces = PMP::merge_duplicate_polygons_in_polygon_soup(points, polys);
  phase("  merge duplicate polygons");
  L.isolated_points = PMP::remove_isolated_points_in_polygon_soup(points, polys);
  L.repaired = true;

  if (polys.empty()) {
    L.error = "no valid face left after repairing the soup";
    return L;
  }

  // A soup that already is a polygon mesh is consistently oriented (each inner edge is
  // used once in each direction) and manifold: orient_polygon_soup would change nothing
  // and report nothing, so it is only run on the others (it costs 6 s on 1.4M triangles).
  // cgal_checks: run CGAL's own orient_polygon_soup and is_polygon_soup_a_polygon_mesh always.
  L.oriented = true;
  const bool already = !cgal_checks && fast_is_polygon_mesh(polys, points.size());
  phase("  polygon-mesh test");
  if (already) {
    L.oriented_without_duplication = true;
    L.polygon_mesh = true;
  } else {
    OrientCounter vis(&L.nm_edges, &L.nm_vertices, &L.orient_duplicated, &L.reoriented_faces);
    L.oriented_without_duplication =
        PMP::orient_polygon_soup(points, polys, CGAL::parameters::visitor(vis));
    phase("  orient polygon soup");
    L.polygon_mesh = cgal_checks ? PMP::is_polygon_soup_a_polygon_mesh(polys)
                                 : fast_is_polygon_mesh(polys, points.size());
    phase("  polygon-mesh test after orienting");
  }
  if (!L.polygon_mesh) {
    L.error = "the repaired, oriented soup is still not a polygon mesh";
    return L;
  }
  PMP::polygon_soup_to_polygon_mesh(points, polys, L.mesh);
  phase("  soup to mesh");
  L.mesh_duplicated = PMP::duplicate_non_manifold_vertices(L.mesh);
  phase("  duplicate non-manifold vertices");
  if (!CGAL::is_triangle_mesh(L.mesh)) {
    for (auto f : faces(L.mesh))
      if (CGAL::halfedges_around_face(halfedge(f, L.mesh), L.mesh).size() != 3)
        ++L.triangulated_faces;
    PMP::triangulate_faces(L.mesh);
  }
  L.mesh_ok = true;
  return L;
}

}  // namespace mc
