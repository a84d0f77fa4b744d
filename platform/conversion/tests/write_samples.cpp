// Writes one small object per save_viewable function into the folder given
// as argument, and beside them "manifest.json": what each file must hold,
// read from the objects through their own interface. read_back.py checks the
// files against it with VTK's readers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <corvane/basic/attribute.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>
#include <quarn/conversion/save_viewable.hpp>
#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/raster_image.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>
#include <corvane/model/cross_section.hpp>
#include <corvane/model/structural_model.hpp>

namespace quarn
{
    namespace
    {
        // 17 significant digits are enough for a double to be read back exactly: 0.1 becomes
        // 0.10000000000000001. The longest such text has 24 characters, so 32 leaves room for the
        // closing NUL. Values must be finite, since JSON has no way to write inf or nan.
        std::string number( double value )
        {
            char text[32];
            std::snprintf( text, sizeof( text ), "%.17g", value );
            return text;
        }

        // Escapes only the quote and the backslash, which is enough as long as names hold no
        // control characters. The name corner "A" comes out as "corner \"A\"".
        std::string quoted( const std::string& text )
        {
            std::string result = "\"";
            for( const char c : text )
            {
                if( c == '"' || c == '\\' )
                {
                    result += '\\';
                }
                result += c;
            }
            return result + "\"";
        }

        // Values are appended as they are, without quoting, so strings passed here must already be
        // JSON text: a number, a quoted string, or a nested list or object. No values give "[]".
        template < typename Values >
        std::string list( const Values& values )
        {
            std::string result = "[";
            for( const auto& value : values )
            {
                // A size above 1 means that something already follows the opening bracket, so a
                // comma is due before the next value.
                absl::StrAppend( &result, result.size() > 1 ? "," : "", value );
            }
            return result + "]";
        }

        // The byte a viewer gets for a colour component in [0, 1].
        std::string color_byte( double value )
        {
            // Clamps first, then rounds to the nearest integer, halves going up: 1.7 gives 255,
            // -0.2 gives 0, 0.5 gives 127.5 and so 128, and 0.25 gives 63.75 and so 64.
            return absl::StrCat(
                std::lround( 255 * std::min( 1.0, std::max( 0.0, value ) ) ) );
        }

        // {"name": [values of element 0, element 1...], ...} for the numeric
        // attributes; point data has its "color" as bytes.
        std::string data( const AttributeManager& manager,
            index_t nb,
            bool point_data = false )
        {
            std::vector< std::string > entries;
            for( const auto& name : manager.attribute_names() )
            {
                const auto& attribute = manager.find_attribute_base( name );
                // Attributes that cannot be read as numbers are left out, such as the string
                // "label" of point_set().
                if( !attribute->is_genericable() )
                {
                    continue;
                }
                std::vector< std::string > values;
                // The list is flat, all the items of element 0 coming before those of element 1: a
                // three-component attribute on 4 vertices gives 12 values in a row.
                for( index_t e = 0; e < nb; e++ )
                {
                    for( index_t i = 0; i < attribute->nb_items(); i++ )
                    {
                        const auto value = attribute->generic_item_value(
                            e, static_cast< local_index_t >( i ) );
                        // Only vertex colours are turned into bytes. A cell attribute that
                        // happened to be named "color" would keep its plain values.
                        values.push_back( point_data && name == "color"
                                              ? color_byte( value )
                                              : number( value ) );
                    }
                }
                entries.push_back(
                    absl::StrCat( quoted( name ), ":", list( values ) ) );
            }
            return "{" + absl::StrJoin( entries, "," ) + "}";
        }

        // Three coordinates are listed per point whatever d is, since VTK points are
        // three-dimensional. A 2D point (1, 2) is listed as 1,2,0.
        template < index_t d >
        std::string points( const std::vector< Point< d > >& positions )
        {
            std::vector< std::string > values;
            for( const auto& p : positions )
            {
                for( index_t c = 0; c < 3; c++ )
                {
                    // The test on c also keeps value() from being asked for a coordinate that a 2D
                    // point does not have.
                    values.push_back( number( c < d ? p.value( c ) : 0 ) );
                }
            }
            return list( values );
        }

        // The type is VTK's number for the shape of the cell, followed by the vertices in the
        // order of the mesh: an edge from 0 to 1 gives [3,[0,1]].
        std::string cell( int type, const std::vector< index_t >& vertices )
        {
            return absl::StrCat( "[", type, ",", list( vertices ), "]" );
        }

        // The body holds the remaining members of the JSON object without braces or a leading
        // comma. It must not be empty, because a comma is written before it.
        std::string entry( const std::string& kind,
            const std::string& file,
            const std::string& body )
        {
            return absl::StrCat( "{\"kind\":", quoted( kind ), ",\"file\":",
                quoted( file ), ",", body, "}" );
        }

        // A point set has no cells of its own, so each vertex is expected as a cell of type 1 (a
        // VTK vertex) that refers to itself. With no element behind those cells, cell_data stays
        // empty.
        template < index_t d >
        std::string describe( const PointSet< d >& mesh, const std::string& file )
        {
            std::vector< std::string > cells;
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                cells.push_back( cell( 1, { v } ) );
            }
            return entry( "vtp", file,
                absl::StrCat( "\"points\":", points( mesh.points() ),
                    ",\"cells\":", list( cells ), ",\"point_data\":",
                    data( mesh.vertex_attribute_manager(), mesh.nb_vertices(), true ),
                    ",\"cell_data\":{}" ) );
        }

        // Each edge is expected as a VTK line, type 3, in the order of the mesh, so the edge
        // attributes in cell_data line up with the cells.
        template < index_t d >
        std::string describe( const EdgedCurve< d >& mesh, const std::string& file )
        {
            std::vector< std::string > cells;
            for( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                cells.push_back( cell( 3,
                    { mesh.edge_vertex( e, 0 ), mesh.edge_vertex( e, 1 ) } ) );
            }
            return entry( "vtp", file,
                absl::StrCat( "\"points\":", points( mesh.points() ),
                    ",\"cells\":", list( cells ), ",\"point_data\":",
                    data( mesh.vertex_attribute_manager(), mesh.nb_vertices(), true ),
                    ",\"cell_data\":",
                    data( mesh.edge_attribute_manager(), mesh.nb_edges() ) ) );
        }

        // Serves triangulated and polygonal surfaces alike, through the interface they share.
        // Vertices that no polygon uses are still listed among the points.
        template < index_t d >
        std::string describe( const SurfaceMesh< d >& mesh, const std::string& file )
        {
            std::vector< std::string > cells;
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                const auto n = vertices.size();
                // Triangles are expected as type 5 and quads as type 9, the VTK types made for
                // them; any other number of vertices falls back on 7, the general polygon.
                cells.push_back( cell( n == 3 ? 5 : n == 4 ? 9 : 7,
                    { vertices.begin(), vertices.end() } ) );
            }
            return entry( "vtp", file,
                absl::StrCat( "\"points\":", points( mesh.points() ),
                    ",\"cells\":", list( cells ), ",\"point_data\":",
                    data( mesh.vertex_attribute_manager(), mesh.nb_vertices(), true ),
                    ",\"cell_data\":",
                    data( mesh.polygon_attribute_manager(), mesh.nb_polygons() ) ) );
        }

        // Takes the three kinds of solids through their common base class. The type of a cell is
        // deduced from its vertex count, except in a polyhedral solid, where all the cells are
        // general polyhedra.
        std::string describe( const SolidMesh< 3 >& mesh, const std::string& file )
        {
            // Null for the other solids. The result decides both the type of the cells and whether
            // "faces" is filled.
            const auto* polyhedral =
                dynamic_cast< const PolyhedralSolid< 3 >* >( &mesh );
            std::vector< std::string > cells;
            std::vector< std::string > faces;
            for( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                const auto vertices = mesh.polyhedron_vertices( p );
                // Indexed by the number of vertices: 4 is a tetrahedron (10), 5 a pyramid (14), 6
                // a wedge (13) and 8 a hexahedron (12). Cells looked up here must have one of
                // these counts; for a polyhedral solid the table is not read.
                const int types[] = { 0, 0, 0, 0, 10, 14, 13, 0, 12 };
                cells.push_back( cell(
                    polyhedral ? 42 : types[vertices.size()],
                    { vertices.begin(), vertices.end() } ) );
                // A general polyhedron is not defined by its vertices alone, so its faces are
                // listed too, each as a list of vertices. For the other solids "faces" remains an
                // empty list.
                if( polyhedral )
                {
                    std::vector< std::string > polyhedron;
                    for( index_t f = 0; f < polyhedral->nb_polyhedron_faces( p ); f++ )
                    {
                        const auto face = polyhedral->polyhedron_face_vertices( p, f );
                        polyhedron.push_back( list( face ) );
                    }
                    faces.push_back( list( polyhedron ) );
                }
            }
            return entry( "vtu", file,
                absl::StrCat( "\"points\":", points( mesh.points() ),
                    ",\"cells\":", list( cells ), ",\"faces\":", list( faces ),
                    ",\"point_data\":",
                    data( mesh.vertex_attribute_manager(), mesh.nb_vertices(), true ),
                    ",\"cell_data\":",
                    data( mesh.polyhedron_attribute_manager(),
                        mesh.nb_polyhedra() ) ) );
        }

        // Writes the members that place a VTK image: extent (first and last index per axis),
        // origin and spacing. VTK images have three axes, so a 2D one gets a flat third axis with
        // extent 0 to 0, origin 0 and spacing 1. Cells of 2 by 3 give the extent [0,2,0,3,0,0].
        template < index_t d >
        std::string image( const std::array< index_t, d >& cells,
            const Point< d >& origin,
            const std::array< double, d >& spacing )
        {
            std::vector< std::string > extent;
            std::vector< std::string > o;
            std::vector< std::string > s;
            for( index_t axis = 0; axis < 3; axis++ )
            {
                extent.push_back( "0" );
                extent.push_back( absl::StrCat( axis < d ? cells[axis] : 0 ) );
                o.push_back( number( axis < d ? origin.value( axis ) : 0 ) );
                s.push_back( number( axis < d ? spacing[axis] : 1 ) );
            }
            return absl::StrCat( "\"extent\":", list( extent ), ",\"origin\":",
                list( o ), ",\"spacing\":", list( s ) );
        }

        // The points and cells of a grid follow from its extent, origin and spacing, so they are
        // not listed one by one as for the other meshes.
        template < index_t d >
        std::string describe( const RegularGrid< d >& grid, const std::string& file )
        {
            return entry( "vti", file,
                absl::StrCat(
                    image< d >( grid.cells_number(), grid.origin(),
                        grid.cells_length() ),
                    ",\"point_data\":",
                    data( grid.vertex_attribute_manager(), grid.nb_vertices(), true ),
                    ",\"cell_data\":",
                    data( grid.cell_attribute_manager(), grid.nb_cells() ) ) );
        }

        template < index_t d >
        std::string describe( const RasterImage< d >& raster, const std::string& file )
        {
            // Three components per cell, one cell after the other, in the order of the cell
            // indices. The list goes into cell_data as "RGB", with the stored components
            // unchanged.
            std::vector< int > colors;
            for( index_t c = 0; c < raster.nb_cells(); c++ )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    colors.push_back( raster.color( c ).value( i ) );
                }
            }
            // Origin and spacing are not read from the raster, as they are for a grid: the
            // expected image has a spacing of 1 along each axis and a default-constructed point as
            // origin.
            std::array< double, d > spacing;
            spacing.fill( 1 );
            return entry( "vti", file,
                absl::StrCat(
                    image< d >( raster.cells_number(), Point< d >{}, spacing ),
                    ",\"point_data\":{},\"cell_data\":{\"RGB\":", list( colors ),
                    "}" ) );
        }

        // Describes the components of one kind as a named group of datasets, each pairing the
        // component's name with the description of its mesh. The group's name is the plural of the
        // kind, "Corner" giving "Corners".
        template < typename Component >
        std::string group( const std::string& name,
            const std::vector< Component >& components,
            const std::string& folder,
            const char* extension )
        {
            std::vector< std::string > datasets;
            for( std::size_t i = 0; i < components.size(); i++ )
            {
                // Must follow the numbering of the writers, by position within the kind: the first
                // corner of the model "brep" is expected in "brep/Corner_0.vtp".
                const auto file = absl::StrCat( folder, "/", name, "_", i, extension );
                datasets.push_back( absl::StrCat( "{\"name\":",
                    quoted( components[i].name() ), ",\"dataset\":",
                    describe( components[i].mesh(), file ), "}" ) );
            }
            return absl::StrCat( "{\"name\":", quoted( name + "s" ),
                ",\"datasets\":", list( datasets ), "}" );
        }

        // Covers what all the sample models share, in the order corners, lines, surfaces. A kind
        // without components would still give a group, with an empty list of datasets.
        template < index_t d >
        std::vector< std::string > groups(
            const ModelComponents< d >& model, const std::string& folder )
        {
            return { group( "Corner", model.corners(), folder, ".vtp" ),
                group( "Line", model.lines(), folder, ".vtp" ),
                group( "Surface", model.surfaces(), folder, ".vtp" ) };
        }

        // The two paths differ in kind: file is the full path returned by the writer, while folder
        // is the bare name of the model's folder, so the component files are named relative to the
        // .vtm beside it.
        std::string describe_model( const Section& section,
            const std::string& file,
            const std::string& folder )
        {
            return entry( "vtm", file,
                absl::StrCat( "\"blocks\":", list( groups( section, folder ) ) ) );
        }

        // Chosen for the models with blocks, which are BRep and StructuralModel among the samples.
        // The blocks come last, and in .vtu files since their meshes are solids.
        std::string describe_model(
            const BRep& brep, const std::string& file, const std::string& folder )
        {
            auto blocks = groups( brep, folder );
            blocks.push_back( group( "Block", brep.blocks(), folder, ".vtu" ) );
            return entry( "vtm", file, absl::StrCat( "\"blocks\":", list( blocks ) ) );
        }

        // Sample objects, each with at least one numeric attribute.

        template < index_t d >
        Point< d > point( double x, double y, double z )
        {
            // Takes the first d of the three coordinates, so 2D and 3D samples can share the same
            // calls: point< 2 >( -1, 2.5, 1e-3 ) is (-1, 2.5). d must not exceed 3, the size of
            // this array.
            const double c[] = { x, y, z };
            Point< d > result;
            for( index_t i = 0; i < d; i++ )
            {
                result.set_value( i, c[i] );
            }
            return result;
        }

        // What viewers show as colours and normals: "color" of n
        // components (one below 0 and one above 1, to be clamped) and a
        // unit "normal".
        template < typename Mesh >
        void add_colors_and_normals( Mesh& mesh, index_t n )
        {
            auto& vertices = mesh.vertex_attribute_manager();
            const auto count = mesh.nb_vertices();
            auto normal = vertices.template find_or_create_attribute< VariableAttribute,
                std::array< double, 3 > >( "normal", { 0, 0, 1 } );
            // Gives one vertex a normal that differs from the default, still of length 1 since
            // 0.36 + 0.64 = 1. The mesh must already have a vertex, so the points are created
            // before this function is called.
            normal->set_value( 0, { 0.6, 0, 0.8 } );
            if( n == 3 )
            {
                auto color = vertices.template find_or_create_attribute<
                    VariableAttribute, std::array< double, 3 > >( "color", {} );
                for( index_t v = 0; v < count; v++ )
                {
                    // The cast keeps the division from being an integer one, which would give 0
                    // for every vertex. With 7 vertices, the last one has 6/7, expected as byte
                    // 219, while 1.7 and -0.2 are clamped to 255 and 0.
                    color->set_value( v, { double( v ) / count, 1.7, -0.2 } );
                }
            }
            else
            {
                auto color = vertices.template find_or_create_attribute<
                    VariableAttribute, std::array< double, 4 > >( "color", {} );
                for( index_t v = 0; v < count; v++ )
                {
                    // Four components, all within range, so this case checks a colour with a
                    // fourth component rather than clamping.
                    color->set_value( v, { double( v ) / count, 0.5, 1, 0.25 } );
                }
            }
        }

        // Expects a mesh without vertices, because v serves both as the loop counter and as the
        // index of the vertex just created. The weight attribute exists before the points, and
        // each value is set once its vertex is there.
        template < typename Mesh, typename Builder >
        void add_points( Mesh& mesh, Builder& builder, index_t n, double shift )
        {
            auto weight = mesh.vertex_attribute_manager()
                              .template find_or_create_attribute< VariableAttribute,
                                  double >( "weight", 0 );
            for( index_t v = 0; v < n; v++ )
            {
                // Lays the points out in rows of three, v / 3 being an integer division: with no
                // shift, v = 4 gives (1, 1.25, 1.999). The z value is dropped in 2D.
                builder.create_point( point< Mesh::dim >(
                    v % 3 + shift, v / 3 + 0.25, 0.5 * v - 1e-3 ) );
                // The shift enters the weights as well, so meshes made with different shifts
                // differ in their data and not only in their positions.
                weight->set_value( v, 1.5 * v - shift );
            }
        }

        template < index_t d >
        PointSet< d > point_set( double shift )
        {
            PointSet< d > mesh;
            auto builder = PointSetBuilder< d >::create( mesh );
            add_points( mesh, *builder, 4, shift );
            auto tag = mesh.vertex_attribute_manager()
                           .template find_or_create_attribute< VariableAttribute,
                               Point< 3 > >( "tag", Point< 3 >{} );
            // Only vertex 2 leaves the default, so a value written for the wrong vertex shows. The
            // attribute has three components in 2D too, whatever the dimension of the mesh.
            tag->set_value( 2, Point< 3 >{ { 1, -2, 3.5 } } );
            // Not numeric: left out of the file.
            mesh.vertex_attribute_manager()
                .template find_or_create_attribute< VariableAttribute,
                    std::string >( "label", "none" );
            return mesh;
        }

        template < index_t d >
        EdgedCurve< d > edged_curve( double shift )
        {
            EdgedCurve< d > mesh;
            auto builder = EdgedCurveBuilder< d >::create( mesh );
            add_points( mesh, *builder, 5, shift );
            auto id = mesh.edge_attribute_manager()
                          .template find_or_create_attribute< VariableAttribute,
                              int >( "id", 7 );
            // Pairs of vertices, four edges in all: 0-1, 1-2, 2-4 and 4-3. The last two do not
            // follow the order of the vertices, so connectivity cannot be mistaken for a simple
            // sequence.
            const index_t edges[] = { 0, 1, 1, 2, 2, 4, 4, 3 };
            builder->create_edges( edges );
            // Set after the edges are created, since edge 2 has to exist. The ids are then 7, 7,
            // -4, 7, the 7s being the default.
            id->set_value( 2, -4 );
            return mesh;
        }

        // With polygons set, the mesh gets a quad and a pentagon, which a triangulated surface
        // cannot hold; the flag must be false for that type.
        template < typename Surface, typename Builder >
        Surface surface( bool polygons, double shift )
        {
            Surface mesh;
            auto builder = Builder::create( mesh );
            add_points( mesh, *builder, 7, shift );
            auto region = mesh.polygon_attribute_manager()
                              .template find_or_create_attribute<
                                  VariableAttribute, double >( "region", 0.5 );
            const index_t triangle[] = { 0, 1, 4 };
            builder->create_polygon( triangle );
            if( polygons )
            {
                // One polygon of each sort that describe() tells apart: with the triangle above,
                // the expected types are 5, 9 and 7.
                const index_t quad[] = { 1, 2, 5, 4 };
                builder->create_polygon( quad );
                const index_t pentagon[] = { 0, 4, 5, 6, 3 };
                builder->create_polygon( pentagon );
            }
            else
            {
                // With two triangles only, vertices 2, 3 and 6 belong to no polygon, yet the file
                // must still hold them.
                const index_t second[] = { 1, 5, 4 };
                builder->create_polygon( second );
            }
            // Comes after the last polygon because it links polygons through their common edges,
            // here the edge 1-4 between the first two.
            builder->compute_polygon_adjacencies();
            // Polygon 1 exists in both branches, so this is valid whatever the flag. The other
            // polygons keep 0.5.
            region->set_value( 1, 12.25 );
            add_colors_and_normals( mesh, 3 );
            return mesh;
        }

        template < index_t d >
        RegularGrid< d > regular_grid()
        {
            RegularGrid< d > grid;
            std::array< index_t, d > cells;
            std::array< double, d > lengths;
            for( index_t axis = 0; axis < d; axis++ )
            {
                // Every axis gets its own count and length, so swapped axes would be noticed: 2, 3
                // and 4 cells of length 0.5, 1 and 1.5. That makes 6 cells and 12 vertices in 2D,
                // 24 cells and 60 vertices in 3D.
                cells[axis] = 2 + axis;
                lengths[axis] = 0.5 * ( axis + 1 );
            }
            RegularGridBuilder< d >::create( grid )->initialize_grid(
                point< d >( -1, 2.5, 1e-3 ), cells, lengths );
            auto porosity = grid.cell_attribute_manager()
                                .template find_or_create_attribute<
                                    VariableAttribute, double >( "porosity", 0 );
            for( index_t c = 0; c < grid.nb_cells(); c++ )
            {
                porosity->set_value( c, 0.1 * c );
            }
            auto heat = grid.vertex_attribute_manager()
                            .template find_or_create_attribute< VariableAttribute,
                                float >( "heat", 0 );
            for( index_t v = 0; v < grid.nb_vertices(); v++ )
            {
                // Multiples of 0.5 are exact in a float, so these values are the same once
                // converted to double for the manifest.
                heat->set_value( v, static_cast< float >( v ) * 0.5f );
            }
            return grid;
        }

        template < index_t d >
        RasterImage< d > raster_image()
        {
            RasterImage< d > image;
            std::array< index_t, d > cells;
            for( index_t axis = 0; axis < d; axis++ )
            {
                // Counts go down along the axes: 3 by 2 in 2D and 3 by 2 by 1 in 3D, so both have
                // 6 cells and the 3D image is a single layer thick.
                cells[axis] = 3 - axis;
            }
            auto builder = RasterImageBuilder< d >::create( image );
            builder->initialize_raster_image( cells );
            for( index_t c = 0; c < image.nb_cells(); c++ )
            {
                // With 6 cells, 40 * c reaches 200 at most and fits in a byte. The three
                // components vary differently, so mixed-up channels or cells would show.
                builder->set_color( c,
                    { static_cast< unsigned char >( 40 * c ),
                        static_cast< unsigned char >( 255 - c ),
                        static_cast< unsigned char >( c % 2 ) } );
            }
            return image;
        }

        // Creates the 11 points that the solids share, and their attributes, but no cells.
        // Vertices 0 to 3 go around the bottom of a unit cube and 4 to 7 around its top, v + 4
        // lying above v. Vertex 8 is the tip of a pyramid on the top face; 9 and 10, at y = -1,
        // complete a prism. The callers' cell lists rely on this numbering.
        template < typename Solid, typename Builder >
        void add_cube( Solid& solid, Builder& builder )
        {
            for( index_t v = 0; v < 8; v++ )
            {
                const double x = ( v == 1 || v == 2 || v == 5 || v == 6 ) ? 1 : 0;
                const double y = ( v == 2 || v == 3 || v == 6 || v == 7 ) ? 1 : 0;
                builder.create_point( Point< 3 >{ { x, y, v >= 4 ? 1. : 0. } } );
            }
            builder.create_point( Point< 3 >{ { 0.5, 0.5, 2 } } );
            builder.create_point( Point< 3 >{ { 0.5, -1, 0.5 } } );
            builder.create_point( Point< 3 >{ { 0.5, -1, 1.5 } } );
            auto depth = solid.vertex_attribute_manager()
                             .template find_or_create_attribute< VariableAttribute,
                                 double >( "depth", 0 );
            for( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                // Minus the z coordinate, so vertex 8 has -2. The bottom vertices get a negative
                // zero, printed as -0, which is a valid JSON number.
                depth->set_value( v, -solid.point( v ).value( 2 ) );
            }
            // Created before there are any polyhedra, with 3 as default; set_rock() replaces the
            // values once the cells exist.
            solid.polyhedron_attribute_manager()
                .template find_or_create_attribute< VariableAttribute, unsigned >(
                    "rock", 3 );
            add_colors_and_normals( solid, 4 );
        }

        // Call it after add_cube(), which creates "rock", and after the last cell, since the loop
        // covers only the polyhedra present. The type asked for must be the unsigned one used at
        // creation. Values are 10, 11, 12 and so on, so no cell keeps the default 3.
        template < typename Solid >
        void set_rock( const Solid& solid )
        {
            auto rock = solid.polyhedron_attribute_manager()
                            .template find_attribute< VariableAttribute< unsigned > >(
                                "rock" );
            for( index_t p = 0; p < solid.nb_polyhedra(); p++ )
            {
                rock->set_value( p, 10 + p );
            }
        }

        TetrahedralSolid< 3 > tetrahedral_solid()
        {
            TetrahedralSolid< 3 > solid;
            auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
            add_cube( solid, *builder );
            // Four vertices per cell, hence three tetrahedra: 0-1-3-4 and 1-2-3-6 inside the cube,
            // and 4-5-6-8 above it.
            const index_t tetrahedra[] = { 0, 1, 3, 4, 1, 2, 3, 6, 4, 5, 6, 8 };
            builder->create_tetrahedra( tetrahedra );
            set_rock( solid );
            return solid;
        }

        HybridSolid< 3 > hybrid_solid()
        {
            HybridSolid< 3 > solid;
            auto builder = HybridSolidBuilder< 3 >::create( solid );
            add_cube( solid, *builder );
            // One cell of each kind, with 8, 5, 6 and 4 vertices, so that every type in the table
            // of describe() is used: 12, 14, 13 and 10. The pyramid stands on the top face of the
            // hexahedron, and the prism joins the triangles 0-9-1 and 4-10-5.
            builder->create_hexahedron( { 0, 1, 2, 3, 4, 5, 6, 7 } );
            builder->create_pyramid( { 4, 5, 6, 7, 8 } );
            builder->create_prism( { 0, 9, 1, 4, 10, 5 } );
            builder->create_tetrahedron( { 0, 1, 9, 3 } );
            set_rock( solid );
            return solid;
        }

        PolyhedralSolid< 3 > polyhedral_solid()
        {
            PolyhedralSolid< 3 > solid;
            auto builder = PolyhedralSolidBuilder< 3 >::create( solid );
            add_cube( solid, *builder );
            // Cells are given as lists of faces: first the cube with its six quads, then a pyramid
            // with one quad and four triangles. They share the face 4-5-6-7, and mixing face sizes
            // checks that the length of each face is kept.
            builder->create_polyhedron( { { 0, 3, 2, 1 }, { 4, 5, 6, 7 },
                { 0, 1, 5, 4 }, { 1, 2, 6, 5 }, { 2, 3, 7, 6 }, { 3, 0, 4, 7 } } );
            builder->create_polyhedron( { { 4, 5, 6, 7 }, { 4, 5, 8 },
                { 5, 6, 8 }, { 6, 7, 8 }, { 7, 4, 8 } } );
            set_rock( solid );
            return solid;
        }

        template < index_t d >
        void fill_model( ModelComponents< d >& model )
        {
            // The quotes, ampersand and angle brackets need escaping in the .vtm and, for the
            // quotes, in the manifest as well. Each component that has points gets its own shift,
            // so files given to the wrong component would not match.
            model.add_corner( "corner \"A\" & <B>", point_set< d >( 0 ) );
            model.add_corner( "corner B", point_set< d >( 10 ) );
            model.add_line( "line", edged_curve< d >( 1 ) );
            // A component without vertices or edges must still appear in the model, as a dataset
            // whose lists are empty.
            model.add_line( "empty line", EdgedCurve< d >{} );
            model.add_surface( "polygons",
                surface< PolygonalSurface< d >, PolygonalSurfaceBuilder< d > >(
                    true, 2 ) );
            model.add_surface( "triangles",
                surface< TriangulatedSurface< d >,
                    TriangulatedSurfaceBuilder< d > >( false, 3 ) );
        }

        // Adds one block per kind of solid to the shared components, so a single model holds
        // ordinary cells and general polyhedra. Model must accept blocks, so the 2D samples go
        // through model_2d() instead.
        template < typename Model >
        Model model_3d()
        {
            Model model;
            fill_model( model );
            model.add_block( "tetrahedra", tetrahedral_solid() );
            model.add_block( "hybrid", hybrid_solid() );
            model.add_block( "polyhedra", polyhedral_solid() );
            return model;
        }

        template < typename Model >
        Model model_2d()
        {
            Model model;
            fill_model( model );
            return model;
        }

        void run( const std::string& folder )
        {
            std::vector< std::string > entries;
            const auto out = [&folder]( const char* name ) {
                return absl::StrCat( folder, "/", name );
            };
            // The body is inserted as it is, being JSON already. The returned path is recorded
            // next to it, so each entry ties a function to the file that it says it wrote.
            const auto add = [&entries]( const char* function, std::string file,
                                 std::string body ) {
                entries.push_back( absl::StrCat( "{\"function\":",
                    quoted( function ), ",\"returned\":", quoted( file ),
                    ",\"content\":", body, "}" ) );
            };
// A macro, because #function turns the call's own text into the name in the manifest, template
// argument included. Objects with commas between template arguments need parentheses around them,
// since angle brackets do not stop the preprocessor from splitting there. The braces give each use
// its own sample and file.
#define QUARN_SAMPLE( function, object, name )                                \
    {                                                                          \
        const auto sample = object;                                            \
        const auto file = function( sample, out( name ) );                    \
        add( #function, file, describe( sample, file ) );                     \
    }
// Passes the bare name as the folder, where the writer gets the full path: component files are
// listed as "section/Corner_0.vtp", relative to the output folder.
#define QUARN_MODEL( function, object, name )                                 \
    {                                                                          \
        const auto sample = object;                                            \
        const auto file = function( sample, out( name ) );                    \
        add( #function, file, describe_model( sample, file, name ) );         \
    }
            QUARN_SAMPLE( save_viewable_edged_curve< 2 >, edged_curve< 2 >( 0 ),
                "curve2d" );
            QUARN_SAMPLE( save_viewable_point_set< 2 >, point_set< 2 >( 0 ),
                "points2d" );
            QUARN_SAMPLE( save_viewable_polygonal_surface< 2 >,
                ( surface< PolygonalSurface< 2 >, PolygonalSurfaceBuilder< 2 > >(
                    true, 0 ) ),
                "polygons2d" );
            QUARN_SAMPLE( save_viewable_regular_grid< 2 >, regular_grid< 2 >(),
                "grid2d" );
            QUARN_SAMPLE( save_viewable_triangulated_surface< 2 >,
                ( surface< TriangulatedSurface< 2 >,
                    TriangulatedSurfaceBuilder< 2 > >( false, 0 ) ),
                "triangles2d" );
            QUARN_SAMPLE( save_viewable_edged_curve< 3 >, edged_curve< 3 >( 0 ),
                "curve3d" );
            QUARN_SAMPLE( save_viewable_hybrid_solid< 3 >, hybrid_solid(),
                "hybrid3d" );
            QUARN_SAMPLE( save_viewable_point_set< 3 >, point_set< 3 >( 0 ),
                "points3d" );
            QUARN_SAMPLE( save_viewable_polygonal_surface< 3 >,
                ( surface< PolygonalSurface< 3 >, PolygonalSurfaceBuilder< 3 > >(
                    true, 0 ) ),
                "polygons3d" );
            QUARN_SAMPLE( save_viewable_polyhedral_solid< 3 >, polyhedral_solid(),
                "polyhedra3d" );
            QUARN_SAMPLE( save_viewable_regular_grid< 3 >, regular_grid< 3 >(),
                "grid3d" );
            QUARN_SAMPLE( save_viewable_tetrahedral_solid< 3 >,
                tetrahedral_solid(), "tetrahedra3d" );
            QUARN_SAMPLE( save_viewable_triangulated_surface< 3 >,
                ( surface< TriangulatedSurface< 3 >,
                    TriangulatedSurfaceBuilder< 3 > >( false, 0 ) ),
                "triangles3d" );
            QUARN_MODEL( save_viewable_section, model_2d< Section >(), "section" );
            QUARN_MODEL( save_viewable_brep, model_3d< BRep >(), "brep" );
            QUARN_MODEL( save_viewable_cross_section, model_2d< CrossSection >(),
                "cross_section" );
            QUARN_MODEL( save_viewable_structural_model,
                model_3d< StructuralModel >(), "structural_model" );
            QUARN_SAMPLE( save_viewable_raster_image< 2 >, raster_image< 2 >(),
                "raster2d" );
            QUARN_SAMPLE( save_viewable_raster_image< 3 >, raster_image< 3 >(),
                "raster3d" );
#undef QUARN_SAMPLE
#undef QUARN_MODEL
            // Written last, once every sample is saved: if a writer throws, run() ends before a
            // manifest is created.
            std::ofstream manifest( out( "manifest.json" ) );
            manifest << list( entries ) << "\n";
            // A stream that could not be opened stays in a failed state through the insertions, so
            // this single test also catches a manifest that could not be created.
            if( !manifest )
            {
                throw CorvaneException( "cannot write the manifest" );
            }
        }
    } // namespace
} // namespace quarn

// The folder must exist beforehand, as nothing here creates it. The exit code is 2 for a wrong
// number of arguments, 1 when a sample or the manifest fails, with the reason on the error stream,
// and 0 otherwise.
int main( int argc, char** argv )
{
    if( argc != 2 )
    {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    try
    {
        quarn::run( argv[1] );
    }
    catch( const std::exception& error )
    {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
