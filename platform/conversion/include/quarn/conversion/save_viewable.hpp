#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include <corvane/basic/common.hpp>
#include <corvane/basic/library.hpp>

namespace quarn
{
    template < index_t d >
    class PointSet;
    template < index_t d >
    class EdgedCurve;
    template < index_t d >
    class PolygonalSurface;
    template < index_t d >
    class TriangulatedSurface;
    template < index_t d >
    class RegularGrid;
    template < index_t d >
    class RasterImage;
    template < index_t d >
    class TetrahedralSolid;
    template < index_t d >
    class HybridSolid;
    template < index_t d >
    class PolyhedralSolid;
    class Section;
    class BRep;
    class CrossSection;
    class StructuralModel;

    // Each function writes the object as a VTK XML file that VTK-based
    // viewers open and returns the name of the file written: the prefix
    // (the output path without extension) plus ".vtp" (point sets, curves,
    // surfaces: PolyData), ".vtu" (solids: UnstructuredGrid), ".vti" (grids
    // and images: ImageData) or ".vtm" (models: a multiblock file listing
    // one file per component; the component files, "Corner_0.vtp",
    // "Line_0.vtp", "Surface_0.vtp", "Block_0.vtu"..., go in a folder named
    // after the prefix, created when missing).
    //
    // 2D objects get z = 0. Every numeric vertex and element attribute is
    // written as a Float64 point or cell data array of its name (one
    // component per numeric item), except two vertex attributes that
    // viewers use without being told: "color" of 3 or 4 items (red, green,
    // blue, alpha in [0, 1], as the mesh file readers give them) goes out
    // as a UInt8 array (0-255, values outside [0, 1] clamped) that is the
    // point data's active scalars, and "normal" of 3 items is its active
    // normals. Raster colours go out as the UInt8 cell array "RGB". Data is raw binary, appended, little-endian. Each file is
    // written under a temporary name and renamed, so a failure never leaves
    // a half-written file under the returned name.
    //
    // Throws CorvaneException (a std::runtime_error) naming the path and the
    // reason when a file or folder cannot be written, and when the prefix is
    // empty, holds a NUL character or ends with '/'.

    template < index_t d >
    std::string save_viewable_point_set(
        const PointSet< d >& point_set, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_edged_curve(
        const EdgedCurve< d >& curve, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_polygonal_surface(
        const PolygonalSurface< d >& surface, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_triangulated_surface(
        const TriangulatedSurface< d >& surface, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_regular_grid(
        const RegularGrid< d >& grid, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_raster_image(
        const RasterImage< d >& image, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_tetrahedral_solid(
        const TetrahedralSolid< d >& solid, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_hybrid_solid(
        const HybridSolid< d >& solid, absl::string_view prefix );
    template < index_t d >
    std::string save_viewable_polyhedral_solid(
        const PolyhedralSolid< d >& solid, absl::string_view prefix );
    std::string save_viewable_section(
        const Section& section, absl::string_view prefix );
    std::string save_viewable_brep( const BRep& brep, absl::string_view prefix );
    std::string save_viewable_cross_section(
        const CrossSection& cross_section, absl::string_view prefix );
    std::string save_viewable_structural_model(
        const StructuralModel& model, absl::string_view prefix );

    /// Registration class of the conversion library.
    class ZentrimConversion : public Library
    {
    public:
        ZentrimConversion();
        ~ZentrimConversion() override;
        /// Safe to call any number of times.
        static void initialize();

    private:
        void do_initialize() override;
    };
} // namespace quarn
