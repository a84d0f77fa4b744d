// meshcheck: independent figures for a simplified mesh, computed with CGAL.
// Copied from the workplace's meshcheck tool (tools/meshcheck/src/meshcheck.cpp
// of the shared developer material); added --no-input-self-intersections, so
// that the benchmark tests each input once rather than once per result.
//
//   meshcheck INPUT OUTPUT [options]   figures of both meshes and how they compare
//   meshcheck --one MESH [options]     figures of one mesh
//
// Options: --json                one JSON object instead of key=value pairs
//          --samples N           face samples per mesh for the distances (default 1000000)
//          --seed S              random seed of the sampling (default 1)
//          --threads T           worker threads (default: all cores; needs TBB)
//          --no-self-intersections  skip the self-intersection test
//          --no-input-self-intersections  skip it on INPUT only
//          --timing              per-phase wall times on stderr
//          --cgal-checks         always run CGAL's orient_polygon_soup and
//                                is_polygon_soup_a_polygon_mesh (slower; same figures)
// Exit status: 0 figures printed, 1 usage error, 2 a mesh could not be read or built.

#include "mesh_load.h"

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Polygon_mesh_processing/bbox.h>
#include <CGAL/Polygon_mesh_processing/border.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/distance.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/spatial_sort.h>

#ifdef CGAL_LINKED_WITH_TBB
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace mc;
using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point g_t0;

// ------------------------------------------------------------------ output
struct Value {
  enum Kind { Int, Real, Bool, Str, Null } kind = Null;
  long long i = 0;
  double r = 0;
  bool b = false;
  std::string s;
};

struct Record {
  std::vector<std::pair<std::string, Value>> kv;
  void add_int(const std::string& k, long long v) { Value x; x.kind = Value::Int; x.i = v; kv.emplace_back(k, x); }
  void add_real(const std::string& k, double v) {
    Value x;
    if (std::isfinite(v)) { x.kind = Value::Real; x.r = v; }
    kv.emplace_back(k, x);
  }
  void add_bool(const std::string& k, bool v) { Value x; x.kind = Value::Bool; x.b = v; kv.emplace_back(k, x); }
  void add_str(const std::string& k, const std::string& v) { Value x; x.kind = Value::Str; x.s = v; kv.emplace_back(k, x); }
  void add_null(const std::string& k) { kv.emplace_back(k, Value()); }
};

std::string fmt_real(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

std::string json_escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      default:
        if ((unsigned char)c < 0x20) { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); o += b; }
        else o += c;
    }
  }
  return o;
}

// key=value form: strings with spaces are quoted; yes/no for booleans; n/a for null.
std::string kv_value(const Value& v) {
  switch (v.kind) {
    case Value::Int: return std::to_string(v.i);
    case Value::Real: return fmt_real(v.r);
    case Value::Bool: return v.b ? "yes" : "no";
    case Value::Str: {
      bool plain = !v.s.empty() && v.s.find_first_of(" \t\"=") == std::string::npos;
      return plain ? v.s : "\"" + json_escape(v.s) + "\"";
    }
    default: return "n/a";
  }
}

std::string json_value(const Value& v) {
  switch (v.kind) {
    case Value::Int: return std::to_string(v.i);
    case Value::Real: return fmt_real(v.r);
    case Value::Bool: return v.b ? "true" : "false";
    case Value::Str: return "\"" + json_escape(v.s) + "\"";
    default: return "null";
  }
}

void print(const Record& r, bool json) {
  std::ostringstream o;
  if (json) {
    o << "{";
    for (std::size_t i = 0; i < r.kv.size(); ++i)
      o << (i ? ", " : "") << "\"" << r.kv[i].first << "\": " << json_value(r.kv[i].second);
    o << "}";
  } else {
    for (std::size_t i = 0; i < r.kv.size(); ++i)
      o << (i ? " " : "") << r.kv[i].first << "=" << kv_value(r.kv[i].second);
  }
  std::cout << o.str() << std::endl;
}

// ------------------------------------------------------------------ figures
using face_descriptor = boost::graph_traits<Mesh>::face_descriptor;
using halfedge_descriptor = boost::graph_traits<Mesh>::halfedge_descriptor;

struct Figures {
  bool ok = false;
  long long vertices = 0, edges = 0, triangles = 0, components = 0, border_cycles = 0,
            border_edges = 0, euler = 0;
  bool genus_defined = false;
  long long genus = 0;
  bool closed = false;
  double area = 0, volume = 0, bbox_diag = 0;
  long long degenerate = 0;
  double min_angle = std::numeric_limits<double>::quiet_NaN();
  double min_angle_p01 = std::numeric_limits<double>::quiet_NaN();
  bool si_done = false;
  long long self_intersections = 0;
  bool si_capped = false;
};

constexpr long long kSelfIntersectionCap = 10000;

double corner_angle(const Point& a, const Point& b, const Point& c) {  // angle at a, degrees
  const double ux = b.x() - a.x(), uy = b.y() - a.y(), uz = b.z() - a.z();
  const double vx = c.x() - a.x(), vy = c.y() - a.y(), vz = c.z() - a.z();
  const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  const double cr = std::sqrt(cx * cx + cy * cy + cz * cz);
  const double dt = ux * vx + uy * vy + uz * vz;
  return std::atan2(cr, dt) * (180.0 / 3.14159265358979323846);
}

Figures compute_figures(Mesh& m, bool do_si) {
  Figures F;
  F.vertices = (long long)num_vertices(m);
  F.edges = (long long)num_edges(m);
  F.triangles = (long long)num_faces(m);
  F.euler = F.vertices - F.edges + F.triangles;
  if (F.triangles == 0) return F;
  F.ok = true;

  auto ccmap = m.add_property_map<face_descriptor, std::size_t>("f:mc_cc", 0).first;
  F.components = (long long)PMP::connected_components(m, ccmap);

  std::vector<halfedge_descriptor> cycles;
  PMP::extract_boundary_cycles(m, std::back_inserter(cycles));
  F.border_cycles = (long long)cycles.size();
  for (halfedge_descriptor h : halfedges(m))
    if (is_border(h, m)) ++F.border_edges;
  F.closed = (F.border_edges == 0);
  // chi = sum over components of (2 - 2 g_i - b_i)  =>  g = (2C - B - chi) / 2.
  const long long twice_g = 2 * F.components - F.border_cycles - F.euler;
  F.genus_defined = (twice_g >= 0 && twice_g % 2 == 0);
  F.genus = twice_g / 2;
  phase("topology");

  F.area = CGAL::to_double(PMP::area(m));
  if (F.closed) {
    // Signed volume per component (orient_polygon_soup may leave components with
    // different orientations), then the sum of their absolute values.
    std::vector<double> vol((std::size_t)F.components, 0.0);
    for (face_descriptor f : faces(m)) {
      halfedge_descriptor h = halfedge(f, m);
      const Point& a = m.point(source(h, m));
      const Point& b = m.point(target(h, m));
      const Point& c = m.point(target(next(h, m), m));
      vol[ccmap[f]] += (a.x() * (b.y() * c.z() - b.z() * c.y()) - a.y() * (b.x() * c.z() - b.z() * c.x()) +
                        a.z() * (b.x() * c.y() - b.y() * c.x())) / 6.0;
    }
    for (double v : vol) F.volume += std::abs(v);
  }
  m.remove_property_map(ccmap);
  const CGAL::Bbox_3 bb = PMP::bbox(m);
  F.bbox_diag = std::sqrt(CGAL::square(bb.xmax() - bb.xmin()) + CGAL::square(bb.ymax() - bb.ymin()) +
                          CGAL::square(bb.zmax() - bb.zmin()));

  std::vector<face_descriptor> degenerate;
  PMP::degenerate_faces(m, std::back_inserter(degenerate));
  F.degenerate = (long long)degenerate.size();

  std::vector<double> mins;
  mins.reserve(num_faces(m));
  for (face_descriptor f : faces(m)) {
    halfedge_descriptor h = halfedge(f, m);
    const Point& a = m.point(source(h, m));
    const Point& b = m.point(target(h, m));
    const Point& c = m.point(target(next(h, m), m));
    double t = std::min({corner_angle(a, b, c), corner_angle(b, c, a), corner_angle(c, a, b)});
    mins.push_back(t);
  }
  F.min_angle = *std::min_element(mins.begin(), mins.end());
  const std::size_t k = (std::size_t)std::floor(0.01 * (double)(mins.size() - 1));
  std::nth_element(mins.begin(), mins.begin() + k, mins.end());
  F.min_angle_p01 = mins[k];
  phase("area, volume, degenerate faces, angles");

  if (do_si) {
    std::vector<std::pair<face_descriptor, face_descriptor>> pairs;
    // One more than the cap, so that "capped" means strictly more than the cap exist.
    PMP::self_intersections<CGAL::Parallel_if_available_tag>(
        faces(m), m, std::back_inserter(pairs),
        CGAL::parameters::maximum_number((unsigned int)(kSelfIntersectionCap + 1)));
    long long distinct = 0;
    for (const auto& p : pairs)
      if (p.first != p.second) ++distinct;  // (f,f) marks a degenerate face, counted above
    F.si_capped = (long long)pairs.size() > kSelfIntersectionCap;
    F.self_intersections = std::min(distinct, kSelfIntersectionCap);
    F.si_done = true;
    phase("self-intersections");
  }
  return F;
}

void add_mesh(Record& r, const std::string& pre, const Loaded& L, const Figures* F, bool do_si) {
  r.add_str(pre + "file", L.path);
  if (!L.read_ok) {
    r.add_str(pre + "error", L.error);
    return;
  }
  r.add_int(pre + "file_vertices", (long long)L.file_vertices);
  r.add_int(pre + "file_faces", (long long)L.file_faces);
  r.add_int(pre + "file_non_triangles", (long long)L.file_non_triangles);
  if (L.repaired) {
    r.add_int(pre + "soup_merged_points", (long long)L.merged_points);
    r.add_int(pre + "soup_collapsed_faces", (long long)L.collapsed_faces);
    r.add_int(pre + "soup_duplicate_faces", (long long)L.duplicate_faces);
    r.add_int(pre + "soup_isolated_points", (long long)L.isolated_points);
  }
  if (L.oriented) {
    r.add_int(pre + "soup_nonmanifold_edges", (long long)L.nm_edges);
    r.add_int(pre + "soup_nonmanifold_vertices", (long long)L.nm_vertices);
    r.add_int(pre + "soup_duplicated_vertices", (long long)L.duplicated_vertices());
    r.add_int(pre + "soup_reoriented_faces", (long long)L.reoriented_faces);
    r.add_bool(pre + "soup_manifold", L.soup_manifold());
    r.add_bool(pre + "soup_polygon_mesh", L.polygon_mesh);
  }
  if (!L.mesh_ok) {
    r.add_str(pre + "error", L.error);
    return;
  }
  if (L.triangulated_faces) r.add_int(pre + "triangulated_faces", (long long)L.triangulated_faces);
  r.add_int(pre + "vertices", F->vertices);
  r.add_int(pre + "edges", F->edges);
  r.add_int(pre + "triangles", F->triangles);
  if (!F->ok) {
    r.add_str(pre + "error", "empty mesh");
    return;
  }
  r.add_int(pre + "components", F->components);
  r.add_int(pre + "border_cycles", F->border_cycles);
  r.add_int(pre + "border_edges", F->border_edges);
  r.add_int(pre + "euler", F->euler);
  if (F->genus_defined) r.add_int(pre + "genus", F->genus); else r.add_null(pre + "genus");
  r.add_bool(pre + "closed", F->closed);
  r.add_real(pre + "area", F->area);
  if (F->closed) r.add_real(pre + "volume", F->volume); else r.add_null(pre + "volume");
  r.add_real(pre + "bbox_diag", F->bbox_diag);
  r.add_int(pre + "degenerate_faces", F->degenerate);
  r.add_real(pre + "min_angle", F->min_angle);
  r.add_real(pre + "min_angle_p01", F->min_angle_p01);
  if (do_si) {
    r.add_int(pre + "self_intersections", F->self_intersections);
    r.add_bool(pre + "self_intersections_capped", F->si_capped);
  }
}

// ------------------------------------------------------------------ distances
using Primitive = CGAL::AABB_face_graph_triangle_primitive<Mesh>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;

// CGAL 5.5's random samplers pick the face (or edge) with the generator given by
// random_seed, but place the point inside it with CGAL::get_default_random(), which is
// seeded from the clock. Reseeding that one too makes the sampling repeatable.
void reseed(unsigned seed) { CGAL::get_default_random() = CGAL::Random(seed); }

struct OneSided {
  double mean = 0, rms = 0, max = 0;
};

// Area-uniform random samples on the faces of `from` (no vertices, no edges),
// distance of each to the surface of `to`.
OneSided sampled_distances(const Mesh& from, const Mesh& to, std::size_t n, unsigned seed) {
  std::vector<Point> pts;
  pts.reserve(n);
  reseed(seed);
  PMP::sample_triangle_mesh(from, std::back_inserter(pts),
                            CGAL::parameters::number_of_points_on_faces(n)
                                .do_sample_vertices(false)
                                .do_sample_edges(false)
                                .random_seed(seed));
  CGAL::spatial_sort(pts.begin(), pts.end());
  Tree tree(faces(to).first, faces(to).second, to);
  tree.build();
  tree.do_not_accelerate_distance_queries();  // hints from the previous (spatially sorted) point
  std::vector<double> d(pts.size());
  auto work = [&](std::size_t b, std::size_t e) {
    if (b >= e) return;
    Point hint = tree.closest_point(pts[b]);
    for (std::size_t i = b; i < e; ++i) {
      hint = tree.closest_point(pts[i], hint);
      d[i] = std::sqrt(CGAL::to_double(CGAL::squared_distance(hint, pts[i])));
    }
  };
#ifdef CGAL_LINKED_WITH_TBB
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pts.size(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& r) { work(r.begin(), r.end()); });
#else
  work(0, pts.size());
#endif
  OneSided o;
  long double s = 0, s2 = 0;
  for (double x : d) {  // sequential sum: same result whatever the thread count
    s += x;
    s2 += (long double)x * x;
    o.max = std::max(o.max, x);
  }
  if (!d.empty()) {
    o.mean = (double)(s / d.size());
    o.rms = std::sqrt((double)(s2 / d.size()));
  }
  return o;
}

int usage() {
  std::cerr << "usage: meshcheck INPUT OUTPUT [--json] [--samples N] [--seed S] [--threads T]\n"
               "                 [--no-self-intersections] [--no-input-self-intersections]\n"
               "                 [--timing] [--cgal-checks]\n"
               "       meshcheck --one MESH [same options]\n"
               "Meshes: .off .ply (ascii/binary) .obj .stl\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  g_t0 = Clock::now();
  bool json = false, one = false, do_si = true, do_input_si = true, cgal_checks = false;
  std::size_t samples = 1000000;
  unsigned seed = 1;
  int threads = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto need = [&]() -> std::string {
      if (i + 1 >= argc) { std::cerr << a << " needs a value\n"; std::exit(usage()); }
      return argv[++i];
    };
    if (a == "--json") json = true;
    else if (a == "--one") one = true;
    else if (a == "--no-self-intersections") do_si = false;
    else if (a == "--no-input-self-intersections") do_input_si = false;
    else if (a == "--timing") timing().on = true;
    else if (a == "--cgal-checks") cgal_checks = true;
    else if (a == "--samples") samples = std::stoull(need());
    else if (a == "--seed") seed = (unsigned)std::stoul(need());
    else if (a == "--threads") threads = std::stoi(need());
    else if (a == "-h" || a == "--help") return usage();
    else if (a.size() > 1 && a[0] == '-' && a[1] == '-') { std::cerr << "unknown option " << a << "\n"; return usage(); }
    else files.push_back(a);
  }
  if ((one && files.size() != 1) || (!one && files.size() != 2)) return usage();
  if (samples < 1) samples = 1;

#ifdef CGAL_LINKED_WITH_TBB
  std::unique_ptr<tbb::global_control> gc;
  if (threads > 0)
    gc.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, (std::size_t)threads));
#else
  (void)threads;
#endif

  Record rec;
  if (one) {
    Loaded L = load_mesh(files[0], cgal_checks);
    phase("read " + files[0]);
    Figures F;
    if (L.mesh_ok) F = compute_figures(L.mesh, do_si);
    add_mesh(rec, "", L, &F, do_si);
    rec.add_real("seconds", std::chrono::duration<double>(Clock::now() - g_t0).count());
    print(rec, json);
    return L.mesh_ok ? 0 : 2;
  }

  Loaded A = load_mesh(files[0], cgal_checks);
  phase("read " + files[0]);
  Loaded B = load_mesh(files[1], cgal_checks);
  phase("read " + files[1]);
  Figures FA, FB;
  if (A.mesh_ok) FA = compute_figures(A.mesh, do_si && do_input_si);
  if (B.mesh_ok) FB = compute_figures(B.mesh, do_si);

  const bool both = A.mesh_ok && B.mesh_ok && FA.ok && FB.ok;
  // Headline figures first.
  if (A.mesh_ok && B.mesh_ok && FA.triangles > 0)
    rec.add_real("ratio", (double)FB.triangles / (double)FA.triangles);
  else if (A.mesh_ok && FA.triangles > 0 && B.read_ok && B.file_faces == 0)
    rec.add_real("ratio", 0.0);  // OUTPUT read, but it has no faces
  else
    rec.add_null("ratio");
  if (both)
    rec.add_bool("topology_preserved", FA.components == FB.components &&
                                           FA.border_cycles == FB.border_cycles && FA.euler == FB.euler);
  else
    rec.add_null("topology_preserved");

  if (both) {
    const double diag = FA.bbox_diag > 0 ? FA.bbox_diag : 1.0;
    // Sampling of each mesh for the Hausdorff distance: all its vertices, `samples`
    // area-uniform random points on its faces, samples/4 length-uniform points on its edges.
    auto np = CGAL::parameters::number_of_points_on_faces(samples)
                  .number_of_points_on_edges(std::max<std::size_t>(1, samples / 4))
                  .random_seed(seed);
    // approximate_symmetric_Hausdorff_distance(A, B) is exactly the max of these two
    // calls (CGAL 5.5 distance.h); they are made separately to also report each side.
    reseed(seed);
    const double h_ab = PMP::approximate_Hausdorff_distance<CGAL::Parallel_if_available_tag>(A.mesh, B.mesh, np, np);
    phase("hausdorff input->output");
    reseed(seed);
    const double h_ba = PMP::approximate_Hausdorff_distance<CGAL::Parallel_if_available_tag>(B.mesh, A.mesh, np, np);
    phase("hausdorff output->input");
    const double h = std::max(h_ab, h_ba);
    const OneSided ob = sampled_distances(B.mesh, A.mesh, samples, seed + 1);
    phase("mean output->input");
    const OneSided oa = sampled_distances(A.mesh, B.mesh, samples, seed + 2);
    phase("mean input->output");
    rec.add_real("hausdorff", h);
    rec.add_real("hausdorff_rel", h / diag);
    rec.add_real("hausdorff_in_out_rel", h_ab / diag);
    rec.add_real("hausdorff_out_in_rel", h_ba / diag);
    rec.add_real("mean_out_in_rel", ob.mean / diag);
    rec.add_real("rms_out_in_rel", ob.rms / diag);
    rec.add_real("mean_in_out_rel", oa.mean / diag);
    rec.add_real("rms_in_out_rel", oa.rms / diag);
    rec.add_real("diag", FA.bbox_diag);
    rec.add_int("samples", (long long)samples);
  } else {
    for (const char* k : {"hausdorff", "hausdorff_rel", "hausdorff_in_out_rel", "hausdorff_out_in_rel",
                          "mean_out_in_rel", "rms_out_in_rel", "mean_in_out_rel", "rms_in_out_rel"})
      rec.add_null(k);
  }
  add_mesh(rec, "in_", A, &FA, do_si && do_input_si);
  add_mesh(rec, "out_", B, &FB, do_si);
  rec.add_real("seconds", std::chrono::duration<double>(Clock::now() - g_t0).count());
  print(rec, json);
  return (A.mesh_ok && B.mesh_ok) ? 0 : 2;
}
