/*
 * Tests the builders of point sets, curves, grids, images and solids. A table of faulty
 * constructions is run through one loop, which checks that each throws and that the message names
 * the builder method and the offending element. The other tests build valid meshes and check
 * numbering, attribute sizes and the state left by a move. Throughout, a mesh is changed through a
 * builder created on it and then read directly, and its attribute managers are expected to follow
 * its element counts.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <corvane/basic/attribute.hpp>
#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/raster_image.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>

namespace quarn
{
    namespace
    {
        // A unit cube's eight corners: 0-3 bottom counter-clockwise, 4-7 top.
        template < typename Builder >
        void add_cube_points( Builder& builder )
        {
            // The order matters to the callers: cube_faces() and the hexahedron 0 to 7 in
            // SolidsOfEveryKind both refer to these positions.
            const double coordinates[] = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1 };
            builder.create_points( coordinates );
        }

        // Each face is listed counter-clockwise seen from outside, so its normal points out of the
        // cube: 0 3 2 1 gives -z for the bottom, 4 5 6 7 gives +z for the top. SolidsOfEveryKind
        // also depends on the order of the faces and of their vertices.
        std::vector< std::vector< index_t > > cube_faces()
        {
            return { { 0, 3, 2, 1 }, { 4, 5, 6, 7 }, { 0, 1, 5, 4 },
                { 1, 2, 6, 5 }, { 2, 3, 7, 6 }, { 3, 0, 4, 7 } };
        }

        // build owns its mesh and builder as locals, so no case can influence another. message is
        // compared with the start of the exception's text, and name labels the case in a failure
        // report.
        struct InvalidCase
        {
            const char* name;
            std::function< void() > build;
            const char* message;
        };

        // Each case builds something wrong on a fresh mesh and names the
        // start of the message it expects.
        std::vector< InvalidCase > invalid_cases()
        {
            return {
                { "point set: odd coordinates",
                    [] {
                        PointSet< 3 > mesh;
                        // Two values do not fill one 3D point.
                        const double c[] = { 1, 2 };
                        PointSetBuilder< 3 >::create( mesh )->create_points( c );
                    },
                    "[VertexPointsBuilder::create_points] 2 coordinates" },
                { "point set: move a missing vertex",
                    [] {
                        PointSet< 2 > mesh;
                        auto builder = PointSetBuilder< 2 >::create( mesh );
                        builder->create_vertex();
                        // The single vertex has index 0, so 1 is the first index out of range.
                        builder->set_point( 1, Point< 2 >{ { 1, 1 } } );
                    },
                    "[VertexPointsBuilder::set_point] vertex 1 does not exist" },
                { "curve: edge to a missing vertex",
                    [] {
                        EdgedCurve< 3 > mesh;
                        auto builder = EdgedCurveBuilder< 3 >::create( mesh );
                        builder->create_vertices( 2 );
                        builder->create_edge( 0, 1 );
                        // The first edge is valid so that the faulty one has index 1 in the mesh,
                        // although it is the first and only edge of its own call. The message must
                        // give the index in the mesh.
                        builder->create_edge( 1, 2 );
                    },
                    "[EdgedCurveBuilder::create_edges] edge 1 uses vertex 2" },
                { "curve: unpaired indices",
                    [] {
                        EdgedCurve< 2 > mesh;
                        auto builder = EdgedCurveBuilder< 2 >::create( mesh );
                        builder->create_vertices( 2 );
                        // Three indices make one edge and leave one index without a partner.
                        const index_t v[] = { 0, 1, 0 };
                        builder->create_edges( v );
                    },
                    "[EdgedCurveBuilder::create_edges] 3 vertex indices" },
                { "grid: zero cells on an axis",
                    [] {
                        RegularGrid< 3 > grid;
                        // The braces give the origin, the number of cells per axis and the cell
                        // lengths per axis. Only the middle count is wrong, so the message must
                        // name axis 1, counted from zero.
                        RegularGridBuilder< 3 >::create( grid )->initialize_grid(
                            {}, { 2, 0, 2 }, { 1, 1, 1 } );
                    },
                    "[RegularGridBuilder::initialize_grid] axis 1 has no cell" },
                { "grid: negative cell length",
                    [] {
                        RegularGrid< 2 > grid;
                        RegularGridBuilder< 2 >::create( grid )->initialize_grid(
                            {}, { 2, 2 }, { 1, -1 } );
                    },
                    "[RegularGridBuilder::initialize_grid] axis 1 has cell "
                    "length -1" },
                { "grid: too many vertices",
                    [] {
                        RegularGrid< 3 > grid;
                        // 4096 cells per axis need 4097 vertices, and 4097 cubed is 68769820673,
                        // well past 32 bits. The cell count is 2 to the power 36, which would wrap
                        // to 0 in 32-bit arithmetic, so a check made after such a multiplication
                        // would miss it.
                        RegularGridBuilder< 3 >::create( grid )->initialize_grid(
                            {}, { 4096, 4096, 4096 }, { 1, 1, 1 } );
                    },
                    "[RegularGridBuilder::initialize_grid] the grid's vertices "
                    "exceed" },
                { "image: zero cells",
                    [] {
                        RasterImage< 2 > image;
                        RasterImageBuilder< 2 >::create( image )
                            ->initialize_raster_image( { 0, 3 } );
                    },
                    "[RasterImageBuilder::initialize_raster_image] axis 0" },
                { "image: colour of a missing cell",
                    [] {
                        RasterImage< 2 > image;
                        auto builder = RasterImageBuilder< 2 >::create( image );
                        builder->initialize_raster_image( { 2, 3 } );
                        // 2 x 3 cells are numbered 0 to 5, so 6 is one past the last.
                        builder->set_color( 6, { 1, 2, 3 } );
                    },
                    "[RasterImageBuilder::set_color] cell 6 does not exist" },
                { "tetrahedron: missing vertex",
                    [] {
                        TetrahedralSolid< 3 > solid;
                        auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
                        builder->create_vertices( 4 );
                        builder->create_tetrahedron( { 0, 1, 2, 3 } );
                        // The second cell fails, so the message must say polyhedron 1: the index
                        // the cell would have had.
                        builder->create_tetrahedron( { 0, 1, 2, 4 } );
                    },
                    "[TetrahedralSolidBuilder::create_tetrahedron] polyhedron 1 "
                    "uses vertex 4 which does not exist" },
                { "tetrahedra: repeated vertex in the second",
                    [] {
                        TetrahedralSolid< 3 > solid;
                        auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
                        builder->create_vertices( 4 );
                        // Read in fours: 0 1 2 3 is valid, 0 1 1 3 repeats vertex 1.
                        const index_t v[] = { 0, 1, 2, 3, 0, 1, 1, 3 };
                        builder->create_tetrahedra( v );
                    },
                    "[TetrahedralSolidBuilder::create_tetrahedra] polyhedron 1 "
                    "uses vertex 1 twice" },
                { "hybrid: seven vertices",
                    [] {
                        HybridSolid< 3 > solid;
                        auto builder = HybridSolidBuilder< 3 >::create( solid );
                        builder->create_vertices( 8 );
                        // Seven lies between the prism's six and the hexahedron's eight, so a
                        // check of the range 4 to 8 alone would accept it.
                        const index_t v[] = { 0, 1, 2, 3, 4, 5, 6 };
                        builder->create_cell( v );
                    },
                    "[HybridSolidBuilder::create_cell] cell 0 has 7 vertices; "
                    "hybrid cells have 4, 5, 6 or 8" },
                { "polyhedron: three faces",
                    [] {
                        PolyhedralSolid< 3 > solid;
                        auto builder = PolyhedralSolidBuilder< 3 >::create( solid );
                        builder->create_vertices( 4 );
                        // Every index is valid and each face has three vertices, which leaves the
                        // number of faces as the only thing wrong.
                        builder->create_polyhedron(
                            { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 2, 3 } } );
                    },
                    "[PolyhedralSolidBuilder::create_polyhedron] polyhedron 0 "
                    "has 3 faces" },
                { "polyhedron: face of two vertices",
                    [] {
                        PolyhedralSolid< 3 > solid;
                        auto builder = PolyhedralSolidBuilder< 3 >::create( solid );
                        builder->create_vertices( 4 );
                        // Four faces pass the count, so the check of each face is reached; the
                        // last one, index 3, has too few vertices.
                        builder->create_polyhedron( { { 0, 1, 2 }, { 0, 1, 3 },
                            { 1, 2, 3 }, { 0, 2 } } );
                    },
                    "[PolyhedralSolidBuilder::create_polyhedron] polyhedron 0 "
                    "face 3 has 2 vertices" },
                { "polyhedron: face with a missing vertex",
                    [] {
                        PolyhedralSolid< 3 > solid;
                        auto builder = PolyhedralSolidBuilder< 3 >::create( solid );
                        builder->create_vertices( 4 );
                        // The number of faces and their sizes are right here, so only the lookup
                        // of vertex 9 among four can fail.
                        builder->create_polyhedron( { { 0, 1, 2 }, { 0, 1, 3 },
                            { 1, 2, 9 }, { 0, 2, 3 } } );
                    },
                    "[PolyhedralSolidBuilder::create_polyhedron] polyhedron 0 "
                    "face 2 uses vertex 9" },
            };
        }
    } // namespace

    TEST( MeshTypes, InvalidConstructionsNameTheElement )
    {
        for( const auto& test : invalid_cases() )
        {
            SCOPED_TRACE( test.name );
            try
            {
                test.build();
                // ADD_FAILURE() does not leave the function, so the remaining cases still run.
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                // Searching backward from position 0 can match only at the very start, so this is
                // a "starts with" check: 0 on a match, npos otherwise.
                EXPECT_EQ( std::string( error.what() ).rfind( test.message, 0 ), 0u )
                    << error.what();
            }
        }
    }

    TEST( MeshTypes, FailedBulkCreationAddsNothing )
    {
        TetrahedralSolid< 3 > solid;
        auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
        builder->create_vertices( 4 );
        // The first tetrahedron is valid and the second uses vertex 7 of 4. The call must add
        // neither, so the input has to be checked in full before anything is stored.
        const index_t v[] = { 0, 1, 2, 3, 0, 1, 2, 7 };
        EXPECT_THROW( builder->create_tetrahedra( v ), CorvaneException );
        EXPECT_EQ( solid.nb_polyhedra(), 0u );
        // The attributes are counted separately from the cells, and a failed call must leave both
        // at zero.
        EXPECT_EQ( solid.polyhedron_attribute_manager().nb_elements(), 0u );
    }

    TEST( MeshTypes, PointSetAndCurveKeepAttributesSized )
    {
        EdgedCurve< 2 > curve;
        auto builder = EdgedCurveBuilder< 2 >::create( curve );
        // Both attributes are created while the curve is still empty, so the checks below show
        // that they grow with each creation and that new elements get the default value.
        auto weight = curve.vertex_attribute_manager()
                          .find_or_create_attribute< VariableAttribute, double >(
                              "weight", 0.5 );
        auto id = curve.edge_attribute_manager()
                      .find_or_create_attribute< VariableAttribute, int >( "id", -1 );
        const double c[] = { 0, 0, 1, 0, 1, 1 };
        // Six coordinates are three 2D points. A bulk call returns the index of its first new
        // element, here 0, so the single point added next is number 3.
        EXPECT_EQ( builder->create_points( c ), 0u );
        EXPECT_EQ( builder->create_point( Point< 2 >{ { 0, 1 } } ), 3u );
        const index_t e[] = { 0, 1, 1, 2, 2, 3 };
        EXPECT_EQ( builder->create_edges( e ), 0u );
        EXPECT_EQ( builder->create_edge( 3, 0 ), 3u );
        // Edge 3 was created as (3, 0); replacing its end 1 by vertex 1 makes it (3, 1).
        builder->set_edge_vertex( 3, 1, 1 );

        EXPECT_EQ( curve.nb_vertices(), 4u );
        EXPECT_EQ( curve.point( 2 ), ( Point< 2 >{ { 1, 1 } } ) );
        EXPECT_EQ( curve.nb_edges(), 4u );
        EXPECT_EQ( curve.edge_vertices( 3 ), ( std::array< index_t, 2 >{ 3, 1 } ) );
        EXPECT_EQ( weight->size(), 4u );
        EXPECT_EQ( weight->value( 3 ), 0.5 );
        EXPECT_EQ( id->size(), 4u );
        EXPECT_EQ( id->value( 3 ), -1 );
        // There are four edges and four vertices, so 4 is out of range in both calls: first as the
        // edge, then as the vertex.
        EXPECT_THROW( builder->set_edge_vertex( 4, 0, 0 ), CorvaneException );
        EXPECT_THROW( builder->set_edge_vertex( 0, 0, 4 ), CorvaneException );
    }

    TEST( MeshTypes, GridNumbersAlongAxisZeroFirst )
    {
        RegularGrid< 3 > grid;
        // Created before the grid has any cells; initialize_grid() must resize it to 24.
        auto cells = grid.cell_attribute_manager()
                         .find_or_create_attribute< VariableAttribute, double >(
                             "c", 0 );
        RegularGridBuilder< 3 >::create( grid )->initialize_grid(
            Point< 3 >{ { 1, 2, 3 } }, { 2, 3, 4 }, { 0.5, 1, 2 } );
        EXPECT_EQ( grid.nb_cells(), 24u );
        // One more vertex than cells along each axis: 3 * 4 * 5 = 60.
        EXPECT_EQ( grid.nb_vertices(), 60u );
        EXPECT_EQ( cells->size(), 24u );
        EXPECT_EQ( grid.vertex_attribute_manager().nb_elements(), 60u );
        EXPECT_EQ( grid.nb_vertices_in_direction( 1 ), 4u );
        // Axis 0 varies fastest, then 1, then 2. With 2 x 3 x 4 cells this gives 23, the last
        // cell.
        EXPECT_EQ( grid.cell_index( { 1, 2, 3 } ), 1u + 2 * ( 2 + 3 * 3 ) );
        const auto v = grid.vertex_index( { 2, 1, 4 } );
        // The same rule with the vertex counts 3 and 4 as strides gives 53. Using the cell counts
        // here would give another vertex.
        EXPECT_EQ( v, 2u + 3 * ( 1 + 4 * 4 ) );
        // Origin plus index times cell length on each axis: 1 + 2 * 0.5 = 2, 2 + 1 * 1 = 3 and 3 +
        // 4 * 2 = 11.
        EXPECT_EQ( grid.point( v ), ( Point< 3 >{ { 2, 3, 11 } } ) );

        const auto moved = std::move( grid );
        EXPECT_EQ( moved.nb_cells(), 24u );
        // The attribute handle taken before the move still sees its 24 values.
        EXPECT_EQ( cells->size(), 24u );
        EXPECT_EQ( grid.nb_cells(), 0u );
        EXPECT_EQ( grid.nb_vertices(), 0u );
        // An emptied grid must report 0 vertices along an axis, not the 1 that "cells plus one"
        // would give for zero cells.
        EXPECT_EQ( grid.nb_vertices_in_direction( 0 ), 0u );
    }

    TEST( MeshTypes, RasterColoursAreNumericAttributes )
    {
        RasterImage< 3 > image;
        auto builder = RasterImageBuilder< 3 >::create( image );
        builder->initialize_raster_image( { 2, 2, 2 } );
        builder->set_color( image.cell_index( { 1, 0, 1 } ), { 10, 20, 30 } );
        EXPECT_EQ( image.nb_cells(), 8u );
        // In a 2 x 2 x 2 image, cell (1, 0, 1) has index 1 + 2 * (0 + 2 * 1) = 5.
        EXPECT_EQ( image.color( 5 ), RGBColor( 10, 20, 30 ) );
        // Cells that were not coloured keep the default colour.
        EXPECT_EQ( image.color( 0 ), RGBColor() );
        auto moved = std::move( image );
        EXPECT_EQ( moved.nb_cells(), 8u );
        EXPECT_EQ( image.nb_cells(), 0u );
        EXPECT_EQ( image.nb_cells_in_direction( 0 ), 0u );

        VariableAttribute< RGBColor > colors{ RGBColor{ 1, 2, 3 }, {} };
        // The attribute stands alone, with no manager to size it, so it needs one element before a
        // value can be read. That element takes the default colour given above.
        colors.resize( 1 );
        EXPECT_TRUE( colors.is_genericable() );
        EXPECT_EQ( colors.nb_items(), 3u );
        // Item 2 is the third component, read as a double.
        EXPECT_EQ( colors.generic_item_value( 0, 2 ), 3.0 );
    }

    TEST( MeshTypes, SolidsOfEveryKind )
    {
        HybridSolid< 3 > hybrid;
        auto hybrid_builder = HybridSolidBuilder< 3 >::create( hybrid );
        add_cube_points( *hybrid_builder );
        hybrid_builder->create_point( Point< 3 >{ { 0.5, 0.5, 2 } } );
        hybrid_builder->create_hexahedron( { 0, 1, 2, 3, 4, 5, 6, 7 } );
        hybrid_builder->create_pyramid( { 4, 5, 6, 7, 8 } );
        // This cell and the tetrahedron below overlap the others in space. Only counts, types and
        // stored vertices are checked here, so the geometry does not matter.
        hybrid_builder->create_prism( { 0, 1, 4, 3, 2, 7 } );
        hybrid_builder->create_tetrahedron( { 4, 5, 6, 8 } );
        EXPECT_EQ( hybrid.nb_polyhedra(), 4u );
        EXPECT_EQ( hybrid.polyhedron_attribute_manager().nb_elements(), 4u );
        EXPECT_EQ( hybrid.polyhedron_type( 0 ), PolyhedronType::hexahedron );
        EXPECT_EQ( hybrid.polyhedron_type( 1 ), PolyhedronType::pyramid );
        EXPECT_EQ( hybrid.polyhedron_type( 2 ), PolyhedronType::prism );
        EXPECT_EQ( hybrid.polyhedron_type( 3 ), PolyhedronType::tetrahedron );
        // The apex comes last in a pyramid's list, so local vertex 4 is the point added above the
        // cube.
        EXPECT_EQ( hybrid.polyhedron_vertex( 1, 4 ), 8u );

        PolyhedralSolid< 3 > polyhedral;
        auto polyhedral_builder = PolyhedralSolidBuilder< 3 >::create( polyhedral );
        add_cube_points( *polyhedral_builder );
        polyhedral_builder->create_polyhedron( cube_faces() );
        EXPECT_EQ( polyhedral.nb_polyhedra(), 1u );
        EXPECT_EQ( polyhedral.nb_polyhedron_faces( 0 ), 6u );
        // The six faces list 24 corners in total, but each cube vertex counts once.
        EXPECT_EQ( polyhedral.nb_polyhedron_vertices( 0 ), 8u );
        // Face 3 is the fourth in cube_faces() and must come back with its vertices in the order
        // given.
        const auto face = polyhedral.polyhedron_face_vertices( 0, 3 );
        EXPECT_EQ( std::vector< index_t >( face.begin(), face.end() ),
            ( std::vector< index_t >{ 1, 2, 6, 5 } ) );
        // The vertices in order of first appearance among the faces.
        const auto vertices = polyhedral.polyhedron_vertices( 0 );
        // The first face brings 0 3 2 1, the second 4 5 6 7, and the other four add nothing new.
        EXPECT_EQ( std::vector< index_t >( vertices.begin(), vertices.end() ),
            ( std::vector< index_t >{ 0, 3, 2, 1, 4, 5, 6, 7 } ) );

        TetrahedralSolid< 3 > tetrahedral;
        auto tetrahedral_builder = TetrahedralSolidBuilder< 3 >::create( tetrahedral );
        add_cube_points( *tetrahedral_builder );
        const index_t t[] = { 0, 1, 3, 4, 1, 2, 3, 6 };
        // Eight indices make two tetrahedra, and the call returns the index of the first.
        EXPECT_EQ( tetrahedral_builder->create_tetrahedra( t ), 0u );
        EXPECT_EQ( tetrahedral.tetrahedron_vertices( 1 ),
            ( std::array< index_t, 4 >{ 1, 2, 3, 6 } ) );
        EXPECT_EQ( tetrahedral.polyhedron_type( 1 ), PolyhedronType::tetrahedron );
    }
} // namespace quarn
