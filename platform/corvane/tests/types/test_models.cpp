/*
 * Builds a cross section and a structural model from meshes handed over under a name, then reads
 * them back through references to their base types, Section and BRep. Each successful add is
 * checked for the index it returns, which counts from 0 within its kind of component. The surfaces
 * must also keep their content and concrete type, and null meshes must be refused.
 */
#include <gtest/gtest.h>

#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/model/cross_section.hpp>
#include <corvane/model/structural_model.hpp>

namespace quarn
{
    TEST( Models, ComponentsOwnTheirMeshesByName )
    {
        CrossSection section;
        PointSet< 2 > corner;
        PointSetBuilder< 2 >::create( corner )->create_point( Point< 2 >{ { 1, 2 } } );
        EXPECT_EQ( section.add_corner( "c0", std::move( corner ) ), 0u );
        EXPECT_EQ( section.add_line( "l0", EdgedCurve< 2 >{} ), 0u );
        TriangulatedSurface< 2 > triangles;
        auto builder = TriangulatedSurfaceBuilder< 2 >::create( triangles );
        builder->create_vertices( 3 );
        builder->create_triangle( { 0, 1, 2 } );
        EXPECT_EQ( section.add_surface( "s0", PolygonalSurface< 2 >{} ), 0u );
        // Surfaces of different mesh types share one numbering: the empty polygonal s0 took 0, so
        // this triangulated one gets 1.
        EXPECT_EQ( section.add_surface( "s1", std::move( triangles ) ), 1u );

        const Section& as_section = section;
        EXPECT_EQ( as_section.nb_corners(), 1u );
        EXPECT_EQ( as_section.corner( 0 ).name(), "c0" );
        EXPECT_EQ( as_section.corner( 0 ).mesh().point( 0 ),
            ( Point< 2 >{ { 1, 2 } } ) );
        EXPECT_EQ( as_section.nb_surfaces(), 2u );
        EXPECT_EQ( as_section.surfaces()[1].mesh().nb_polygons(), 1u );
        // The cast succeeds only if the stored mesh is still a triangulated surface, not one
        // converted to a general polygonal surface.
        EXPECT_NE( dynamic_cast< const TriangulatedSurface< 2 >* >(
                       &as_section.surface( 1 ).mesh() ),
            nullptr );

        StructuralModel model;
        EXPECT_EQ( model.add_block( "b0", TetrahedralSolid< 3 >{} ), 0u );
        EXPECT_EQ( model.add_block( "b1", HybridSolid< 3 >{} ), 1u );
        EXPECT_EQ( model.add_block( "b2", PolyhedralSolid< 3 >{} ), 2u );
        const BRep& brep = model;
        EXPECT_EQ( brep.nb_blocks(), 3u );
        EXPECT_EQ( brep.block( 2 ).name(), "b2" );
        // A refused null mesh must leave nothing behind: the counts below are still 0 corners and
        // 3 blocks.
        EXPECT_THROW( model.add_corner( "empty", nullptr ), CorvaneException );
        EXPECT_THROW( model.add_block( "empty", nullptr ), CorvaneException );
        EXPECT_EQ( brep.nb_corners(), 0u );
        EXPECT_EQ( brep.nb_blocks(), 3u );
    }
} // namespace quarn
