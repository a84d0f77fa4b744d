/*
 * Turns meshes and models into VTK XML files. A public function for a single mesh hands its own
 * name, an extension and a matching writer to save(), which settles the path, runs the writer and
 * returns the path. The writer sends markup and arrays to a VtkXmlFile strictly in document order
 * and saves it last; the arrays are described by callbacks that fill a buffer for one cell at a
 * time. Models go through ModelWriter instead, which reuses the same mesh writers for its
 * component files and writes the .vtm listing them at the end.
 */
#include <quarn/conversion/save_viewable.hpp>

#include <absl/strings/str_cat.h>

#include <corvane/basic/atomic_file_writer.hpp>
#include <corvane/basic/number_text.hpp>

#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/raster_image.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/mesh/surface_mesh.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>
#include <corvane/model/cross_section.hpp>
#include <corvane/model/structural_model.hpp>

#include "vtk_xml_file.hpp"

namespace quarn
{
    namespace
    {
        using vtk_xml::VtkXmlFile;

        // VTK cell type numbers.
        constexpr std::uint8_t VTK_TETRA = 10;
        constexpr std::uint8_t VTK_HEXAHEDRON = 12;
        constexpr std::uint8_t VTK_WEDGE = 13;
        constexpr std::uint8_t VTK_PYRAMID = 14;
        // A cell of this type is not described by its vertices alone: readers also need its faces,
        // which write_solid adds as two more arrays.
        constexpr std::uint8_t VTK_POLYHEDRON = 42;

        std::uint8_t vtk_cell_type( PolyhedronType type )
        {
            switch( type )
            {
            case PolyhedronType::tetrahedron:
                return VTK_TETRA;
            case PolyhedronType::pyramid:
                return VTK_PYRAMID;
            case PolyhedronType::prism:
                return VTK_WEDGE;
            case PolyhedronType::hexahedron:
                return VTK_HEXAHEDRON;
            // Anything that is not one of the four standard shapes goes out as a general
            // polyhedron. Note that the mesh's prism is VTK's wedge.
            default:
                return VTK_POLYHEDRON;
            }
        }

        // Writes the attribute sections that open a piece, point data first. The cell data element
        // is written even when it is empty, and nb_cells matters only when there are cell
        // attributes.
        void add_data( VtkXmlFile& file,
            const AttributeManager& vertices,
            index_t nb_vertices,
            const AttributeManager* cells,
            index_t nb_cells )
        {
            file.add_point_data( vertices, nb_vertices );
            file.text( "<CellData>\n" );
            // Null means that the cells have no attributes of their own, as for point sets, where
            // each cell is just a vertex.
            if( cells != nullptr )
            {
                file.add_attributes( *cells, nb_cells );
            }
            file.text( "</CellData>\n" );
        }

        // Connectivity and end offsets of cells given by their size and
        // their vertices: vertices( cell, std::int64_t* out ) writes them.
        template < typename Size, typename Vertices >
        void add_cells( VtkXmlFile& file,
            index_t nb_cells,
            const Size& size,
            const Vertices& vertices )
        {
            // The array needs its total length and its largest single chunk up front, so the sizes
            // are walked once before any vertex is fetched. Cells of 3 and 4 vertices give
            // nb_corners 7 and max_size 4.
            std::uint64_t nb_corners = 0;
            std::size_t max_size = 0;
            for( index_t c = 0; c < nb_cells; c++ )
            {
                const std::size_t n = size( c );
                nb_corners += n;
                max_size = std::max( max_size, n );
            }
            // Size and vertices are captured by value, so the callback does not depend on this
            // function's locals. The mesh that they point to still has to outlive the file's save.
            // The value returned is how many items were put in the buffer, and must match what was
            // counted above.
            file.add_array< std::int64_t >( "connectivity", 1, nb_corners,
                nb_cells, max_size, [size, vertices]( index_t c, std::int64_t* out ) {
                    vertices( c, out );
                    return size( c );
                } );
            // VTK wants where each cell ends, with no leading 0: cells of 3 and 4 vertices give 3
            // and 7. The running sum lives in the callback's own copy, so the result is right only
            // if the cells are visited once each, in increasing order.
            std::int64_t end = 0;
            file.add_array< std::int64_t >( "offsets", 1, nb_cells, nb_cells, 1,
                [size, end]( index_t c, std::int64_t* out ) mutable {
                    end += size( c );
                    *out = end;
                    return 1;
                } );
        }

        // PolyData of one cell kind: section is "Verts", "Lines" or "Polys".
        template < index_t d, typename Size, typename Vertices >
        void write_poly_data( const char* caller,
            const std::string& path,
            const std::vector< Point< d > >& points,
            const AttributeManager& vertex_attributes,
            const char* section,
            index_t nb_cells,
            const AttributeManager* cell_attributes,
            const Size& size,
            const Vertices& vertices )
        {
            VtkXmlFile file{ "PolyData" };
            const auto nb_points = static_cast< index_t >( points.size() );
            // As a string_view the comparisons below look at the text; on the bare pointer they
            // would compare addresses.
            const absl::string_view kind{ section };
            // A piece declares the count of every cell kind. Just the one that matches section
            // gets nb_cells and the others are 0, so only that section has to follow. A section
            // other than the three known names would declare no cells at all.
            file.text( absl::StrCat( "<PolyData>\n<Piece NumberOfPoints=\"",
                nb_points, "\" NumberOfVerts=\"", kind == "Verts" ? nb_cells : 0,
                "\" NumberOfLines=\"", kind == "Lines" ? nb_cells : 0,
                "\" NumberOfStrips=\"0\" NumberOfPolys=\"",
                kind == "Polys" ? nb_cells : 0, "\">\n" ) );
            add_data( file, vertex_attributes, nb_points, cell_attributes, nb_cells );
            file.add_points( points );
            file.text( absl::StrCat( "<", section, ">\n" ) );
            add_cells( file, nb_cells, size, vertices );
            file.text( absl::StrCat( "</", section, ">\n</Piece>\n</PolyData>\n" ) );
            file.save( caller, path );
        }

        // Each vertex becomes a cell of one vertex, because viewers draw cells and bare points
        // would stay invisible. For three points the connectivity is 0, 1, 2 and the offsets are
        // 1, 2, 3. The vertex attributes go out as point data, so there is no cell data.
        template < index_t d >
        void write_point_set(
            const char* caller, const std::string& path, const PointSet< d >& mesh )
        {
            write_poly_data< d >( caller, path, mesh.points(),
                mesh.vertex_attribute_manager(), "Verts", mesh.nb_vertices(),
                nullptr, []( index_t ) { return 1; },
                []( index_t v, std::int64_t* out ) { *out = v; } );
        }

        // Each edge is its own line of two vertices; edges that meet are not joined into longer
        // polylines. Cell data therefore matches edges one to one, and the offsets are 2, 4, 6 and
        // so on.
        template < index_t d >
        void write_edged_curve(
            const char* caller, const std::string& path, const EdgedCurve< d >& mesh )
        {
            // The callbacks are copied around, so they hold a pointer to the mesh and not the mesh
            // itself.
            const auto* edges = &mesh;
            write_poly_data< d >( caller, path, mesh.points(),
                mesh.vertex_attribute_manager(), "Lines", mesh.nb_edges(),
                &mesh.edge_attribute_manager(), []( index_t ) { return 2; },
                [edges]( index_t e, std::int64_t* out ) {
                    const auto& vertices = edges->edge_vertices( e );
                    out[0] = vertices[0];
                    out[1] = vertices[1];
                } );
        }

        // Takes the base class, so polygonal and triangulated surfaces share it. The size is asked
        // for each polygon, which allows triangles and larger polygons in one mesh.
        template < index_t d >
        void write_surface( const char* caller,
            const std::string& path,
            const SurfaceMesh< d >& mesh )
        {
            const auto* surface = &mesh;
            write_poly_data< d >( caller, path, mesh.points(),
                mesh.vertex_attribute_manager(), "Polys", mesh.nb_polygons(),
                &mesh.polygon_attribute_manager(),
                [surface]( index_t p ) {
                    return std::size_t{ surface->nb_polygon_vertices( p ) };
                },
                [surface]( index_t p, std::int64_t* out ) {
                    const auto n = surface->nb_polygon_vertices( p );
                    // The loop index has the type that the vertex identifier expects, so the
                    // braces below build it without a narrowing conversion.
                    for( local_index_t v = 0; v < n; v++ )
                    {
                        out[v] = surface->polygon_vertex( { p, v } );
                    }
                } );
        }

        // Handles all three kinds of solid through their common base. Points, connectivity,
        // offsets and types are written for each of them; only polyhedral solids get face lists as
        // well.
        void write_solid( const char* caller,
            const std::string& path,
            const SolidMesh< 3 >& mesh )
        {
            const auto n = mesh.nb_polyhedra();
            const auto* solid = &mesh;
            // Null for tetrahedral and hybrid solids, whose cells are fully described by type and
            // vertices. The test is on the mesh class and not on the cell types.
            const auto* polyhedral =
                dynamic_cast< const PolyhedralSolid< 3 >* >( &mesh );
            VtkXmlFile file{ "UnstructuredGrid" };
            file.text( absl::StrCat(
                "<UnstructuredGrid>\n<Piece NumberOfPoints=\"",
                mesh.nb_vertices(), "\" NumberOfCells=\"", n, "\">\n" ) );
            add_data( file, mesh.vertex_attribute_manager(), mesh.nb_vertices(),
                &mesh.polyhedron_attribute_manager(), n );
            file.add_points( mesh.points() );
            file.text( "<Cells>\n" );
            // The vertices go out in the order in which the mesh lists them; nothing is renumbered
            // for VTK here.
            add_cells( file, n,
                [solid]( index_t p ) {
                    return std::size_t{ solid->nb_polyhedron_vertices( p ) };
                },
                [solid]( index_t p, std::int64_t* out ) {
                    for( const auto vertex : solid->polyhedron_vertices( p ) )
                    {
                        *out++ = vertex;
                    }
                } );
            // One byte per cell, in the same cell order as the offsets, since readers match the
            // two by position.
            file.add_array< std::uint8_t >( "types", 1, n, n, 1,
                [solid]( index_t p, std::uint8_t* out ) {
                    *out = vtk_cell_type( solid->polyhedron_type( p ) );
                    return 1;
                } );
            // Both face arrays cover every cell of the mesh, including those that have a standard
            // type such as a tetrahedron, so cell numbers need no translation.
            if( polyhedral != nullptr )
            {
                // Per polyhedron: its face count, then each face's size and
                // vertices; faceoffsets holds where each polyhedron's list ends.
                const auto stream_size = [polyhedral]( index_t p ) {
                    // One value for the face count, one size per face, then all face vertices. A
                    // tetrahedron takes 1 + 4 + 4 * 3 = 17 values and a cube 1 + 6 + 6 * 4 = 31.
                    // This must count exactly what the faces callback below writes, or the face
                    // offsets would point into the wrong list.
                    const auto nb_faces = polyhedral->nb_polyhedron_faces( p );
                    std::size_t size = 1 + nb_faces;
                    for( index_t f = 0; f < nb_faces; f++ )
                    {
                        size += polyhedral->polyhedron_face_vertices( p, f ).size();
                    }
                    return size;
                };
                // As in add_cells, the total and the largest chunk have to be known before the
                // array is declared.
                std::uint64_t nb_values = 0;
                std::size_t max_size = 0;
                for( index_t p = 0; p < n; p++ )
                {
                    nb_values += stream_size( p );
                    max_size = std::max( max_size, stream_size( p ) );
                }
                file.add_array< std::int64_t >( "faces", 1, nb_values, n, max_size,
                    [polyhedral]( index_t p, std::int64_t* out ) {
                        // The pointer out moves along as values are written, so the start is kept
                        // to work out the number of values at the end. That number equals
                        // stream_size( p ).
                        const auto* start = out;
                        const auto nb_faces = polyhedral->nb_polyhedron_faces( p );
                        *out++ = nb_faces;
                        for( index_t f = 0; f < nb_faces; f++ )
                        {
                            const auto face =
                                polyhedral->polyhedron_face_vertices( p, f );
                            *out++ = static_cast< std::int64_t >( face.size() );
                            for( const auto vertex : face )
                            {
                                *out++ = vertex;
                            }
                        }
                        return static_cast< std::size_t >( out - start );
                    } );
                // Running ends once more, so cells have to be visited in order: a tetrahedron
                // followed by a cube gives 17 and then 48.
                std::int64_t end = 0;
                file.add_array< std::int64_t >( "faceoffsets", 1, n, n, 1,
                    [stream_size, end]( index_t p, std::int64_t* out ) mutable {
                        end += static_cast< std::int64_t >( stream_size( p ) );
                        *out = end;
                        return 1;
                    } );
            }
            file.text( "</Cells>\n</Piece>\n</UnstructuredGrid>\n" );
            file.save( caller, path );
        }

        // ImageData of n0 x n1 (x n2) cells; a 2D object is one cell thick
        // along z only in name: its z extent is 0 0.
        template < index_t d, typename AddData >
        void write_image_data( const char* caller,
            const std::string& path,
            const std::array< index_t, d >& cells_number,
            const Point< d >& origin,
            const std::array< double, d >& spacing,
            const AddData& add_data_arrays )
        {
            // ImageData has three axes whatever d is, so each of these texts always covers three.
            // For a 2D object of 3 x 5 cells the extent is "0 3 0 5 0 0".
            std::string extent;
            std::string origin_text;
            std::string spacing_text;
            for( index_t axis = 0; axis < 3; axis++ )
            {
                const auto separator = axis == 0 ? "" : " ";
                // An extent counts points from 0 up to and including the last, so n cells are
                // written as "0 n". The test on d also keeps the index inside the array for the
                // missing axis.
                absl::StrAppend( &extent, separator, "0 ",
                    axis < d ? cells_number[axis] : 0 );
                absl::StrAppend( &origin_text, separator,
                    double_text( axis < d ? origin.value( axis ) : 0. ) );
                // The missing axis gets a spacing of 1, not 0, so that the voxel size stays valid
                // although the extent is flat.
                absl::StrAppend( &spacing_text, separator,
                    double_text( axis < d ? spacing[axis] : 1. ) );
            }
            VtkXmlFile file{ "ImageData" };
            // A single piece covers the whole extent, so the same text serves both. The identity
            // direction keeps the grid along the coordinate axes.
            file.text( absl::StrCat( "<ImageData WholeExtent=\"", extent,
                "\" Origin=\"", origin_text, "\" Spacing=\"", spacing_text,
                "\" Direction=\"1 0 0 0 1 0 0 0 1\">\n<Piece Extent=\"", extent,
                "\">\n" ) );
            // The callback has to write both the point data and the cell data elements. No points
            // or cells follow, since the extent, origin and spacing already define them.
            add_data_arrays( file );
            file.text( "</Piece>\n</ImageData>\n" );
            file.save( caller, path );
        }

        template < index_t d >
        void write_regular_grid( const char* caller,
            const std::string& path,
            const RegularGrid< d >& grid )
        {
            write_image_data< d >( caller, path, grid.cells_number(),
                grid.origin(), grid.cells_length(), [&grid]( VtkXmlFile& file ) {
                    // Capturing the grid by reference is enough here, because write_image_data
                    // runs this callback and saves the file before it returns.
                    add_data( file, grid.vertex_attribute_manager(),
                        grid.nb_vertices(), &grid.cell_attribute_manager(),
                        grid.nb_cells() );
                } );
        }

        template < index_t d >
        void write_raster_image( const char* caller,
            const std::string& path,
            const RasterImage< d >& image )
        {
            // An image carries no position or size of its own here, so each pixel becomes a cell
            // of side 1 starting at the default point.
            std::array< double, d > spacing;
            spacing.fill( 1. );
            write_image_data< d >( caller, path, image.cells_number(),
                Point< d >{}, spacing, [&image]( VtkXmlFile& file ) {
                    // The data sections are written by hand and not through add_data, since the
                    // colours come from the image and not from attributes. Scalars="RGB" must
                    // match the array name below for viewers to show the colours straight away.
                    file.text( "<PointData>\n</PointData>\n"
                               "<CellData Scalars=\"RGB\">\n" );
                    const auto n = image.nb_cells();
                    const auto* colors = image.colors().data();
                    // Three components per cell and three bytes per call. The cell count is
                    // widened to 64 bits before the multiplication, so that 3 * n cannot wrap in
                    // index_t for very large images.
                    file.add_array< std::uint8_t >( "RGB", 3,
                        3 * static_cast< std::uint64_t >( n ), n, 3,
                        [colors]( index_t c, std::uint8_t* out ) {
                            out[0] = colors[c].red();
                            out[1] = colors[c].green();
                            out[2] = colors[c].blue();
                            return 3;
                        } );
                    file.text( "</CellData>\n" );
                } );
        }

        // A multiblock file listing one file per component; the component
        // files go in a folder named after the prefix, referred to by
        // relative paths so the pair can be moved together.
        class ModelWriter
        {
        public:
            // The path of the folder is the prefix without an extension, and the .vtm path is
            // built from it. Members are initialised in the order of their declaration, so folder_
            // has to stay declared before vtm_.
            ModelWriter( const char* caller, absl::string_view prefix )
                : caller_( caller ),
                  folder_( vtk_xml::file_name( caller, prefix, "" ) ),
                  vtm_( absl::StrCat( folder_, ".vtm" ) )
            {
                // Only the last part of the path goes into the .vtm. With the prefix "out/model",
                // the file out/model.vtm refers to "model/Corner_0.vtp", which is relative to its
                // own location.
                const auto slash = folder_.rfind( '/' );
                const auto folder_name = slash == std::string::npos
                                             ? folder_
                                             : folder_.substr( slash + 1 );
                // The .vtm refers to the folder by name: a name that XML
                // cannot hold as it is would point elsewhere.
                if( !vtk_xml::escape( folder_name, relative_folder_ ) )
                {
                    // Thrown before the folder is made, so a refused name leaves nothing on disk.
                    // The prefix is escaped in the message because it may hold bytes that cannot
                    // be printed.
                    throw CorvaneException( "[", caller, "] the prefix \"",
                        vtk_xml::escape( prefix ), "\" ends in a name that a .vtm "
                        "file cannot refer to (not UTF-8, or a control character)" );
                }
                vtk_xml::make_folder( caller_, folder_ );
                // The multiblock text is gathered in memory while the component files are written,
                // and reaches the disk only in save().
                text_ = "<?xml version=\"1.0\"?>\n<VTKFile "
                        "type=\"vtkMultiBlockDataSet\" version=\"1.0\" "
                        "byte_order=\"LittleEndian\" "
                        "header_type=\"UInt64\">\n<vtkMultiBlockDataSet>\n";
            }

            /// Writes every component with write(caller, path, mesh) under one
            /// block of the multiblock.
            template < typename Component, typename Write >
            void add_group( const char* group,
                const std::vector< Component >& components,
                const char* extension,
                const Write& write )
            {
                // A group is written even when it has no components, so the block numbers do not
                // depend on the model's contents. The name is the plural of the group: "Corner"
                // becomes "Corners".
                absl::StrAppend( &text_, "<Block index=\"", nb_groups_++,
                    "\" name=\"", group, "s\">\n" );
                for( std::size_t i = 0; i < components.size(); i++ )
                {
                    // File names come from the position in the list, never from the component's
                    // name, so equal names, slashes or odd characters in names cannot make two
                    // files collide or land elsewhere.
                    const auto file = absl::StrCat( group, "_", i, extension );
                    // The component's file is written before its entry is added. If it throws, the
                    // exception ends the whole save and no .vtm is written for this call.
                    write( caller_, absl::StrCat( folder_, "/", file ),
                        components[i].mesh() );
                    // The name is for display only and may hold any bytes, so it is escaped;
                    // relative_folder_ was already escaped in the constructor and must not be
                    // escaped again.
                    absl::StrAppend( &text_, "<DataSet index=\"", i, "\" name=\"",
                        vtk_xml::escape( components[i].name() ), "\" file=\"",
                        relative_folder_, "/", file, "\"/>\n" );
                }
                text_ += "</Block>\n";
            }

            // Covers the groups that Sections and BReps have in common. They take block indices 0,
            // 1 and 2, so a group added afterwards starts at 3.
            template < index_t d >
            void add_components( const ModelComponents< d >& model )
            {
                add_group( "Corner", model.corners(), ".vtp", write_point_set< d > );
                add_group( "Line", model.lines(), ".vtp", write_edged_curve< d > );
                add_group( "Surface", model.surfaces(), ".vtp", write_surface< d > );
            }

            // To be called once, after all groups: it appends the closing tags to text_. As the
            // .vtm is written last, all files that it lists have been written by the time it
            // appears.
            std::string save()
            {
                text_ += "</vtkMultiBlockDataSet>\n</VTKFile>\n";
                AtomicFileWriter file{ vtm_, absl::StrCat( "[", caller_, "]" ) };
                file.write( text_ );
                // The commit is what puts the finished file under its final name; an exception
                // before it leaves no half-written .vtm there.
                file.commit();
                return vtm_;
            }

        private:
            // A bare pointer, not a copy: the public functions pass string literals, which live as
            // long as the program.
            const char* caller_;
            std::string folder_;
            std::string vtm_;
            /// The folder's name, escaped for the .vtm.
            std::string relative_folder_;
            std::string text_;
            index_t nb_groups_{ 0 };
        };

        // Shared by sections and cross sections; the caller's name is passed in so that errors
        // name the function the user actually called.
        std::string save_section( const char* caller,
            const Section& section,
            absl::string_view prefix )
        {
            ModelWriter writer{ caller, prefix };
            writer.add_components( section );
            return writer.save();
        }

        std::string save_brep(
            const char* caller, const BRep& brep, absl::string_view prefix )
        {
            ModelWriter writer{ caller, prefix };
            writer.add_components( brep );
            // Blocks are the only solids in a model, hence the separate extension and writer. The
            // order of the two calls fixes the block numbers in the .vtm.
            writer.add_group( "Block", brep.blocks(), ".vtu", write_solid );
            return writer.save();
        }

        // The common path for a single mesh. The file name is worked out first, so a bad prefix is
        // refused before any writing starts, and the very path that was written is returned.
        template < typename Mesh, typename Write >
        std::string save( const char* caller,
            const Mesh& mesh,
            absl::string_view prefix,
            absl::string_view extension,
            const Write& write )
        {
            auto path = vtk_xml::file_name( caller, prefix, extension );
            write( caller, path, mesh );
            return path;
        }
    } // namespace

    template < index_t d >
    std::string save_viewable_point_set(
        const PointSet< d >& point_set, absl::string_view prefix )
    {
        return save( "save_viewable_point_set", point_set, prefix, ".vtp",
            write_point_set< d > );
    }

    template < index_t d >
    std::string save_viewable_edged_curve(
        const EdgedCurve< d >& curve, absl::string_view prefix )
    {
        return save( "save_viewable_edged_curve", curve, prefix, ".vtp",
            write_edged_curve< d > );
    }

    template < index_t d >
    std::string save_viewable_polygonal_surface(
        const PolygonalSurface< d >& surface, absl::string_view prefix )
    {
        // The cast to the base makes both kinds of surface use the same instantiation of save()
        // with the same writer.
        return save( "save_viewable_polygonal_surface",
            static_cast< const SurfaceMesh< d >& >( surface ), prefix, ".vtp",
            write_surface< d > );
    }

    template < index_t d >
    std::string save_viewable_triangulated_surface(
        const TriangulatedSurface< d >& surface, absl::string_view prefix )
    {
        return save( "save_viewable_triangulated_surface",
            static_cast< const SurfaceMesh< d >& >( surface ), prefix, ".vtp",
            write_surface< d > );
    }

    template < index_t d >
    std::string save_viewable_regular_grid(
        const RegularGrid< d >& grid, absl::string_view prefix )
    {
        return save( "save_viewable_regular_grid", grid, prefix, ".vti",
            write_regular_grid< d > );
    }

    template < index_t d >
    std::string save_viewable_raster_image(
        const RasterImage< d >& image, absl::string_view prefix )
    {
        return save( "save_viewable_raster_image", image, prefix, ".vti",
            write_raster_image< d > );
    }

    // Although this is a template on d, write_solid accepts 3D meshes only, so it compiles for d =
    // 3 alone. The same holds for the two other solid functions.
    template < index_t d >
    std::string save_viewable_tetrahedral_solid(
        const TetrahedralSolid< d >& solid, absl::string_view prefix )
    {
        return save( "save_viewable_tetrahedral_solid",
            static_cast< const SolidMesh< d >& >( solid ), prefix, ".vtu",
            write_solid );
    }

    template < index_t d >
    std::string save_viewable_hybrid_solid(
        const HybridSolid< d >& solid, absl::string_view prefix )
    {
        return save( "save_viewable_hybrid_solid",
            static_cast< const SolidMesh< d >& >( solid ), prefix, ".vtu",
            write_solid );
    }

    template < index_t d >
    std::string save_viewable_polyhedral_solid(
        const PolyhedralSolid< d >& solid, absl::string_view prefix )
    {
        // The cast hides the concrete class only from the template; write_solid finds it again
        // with its dynamic_cast and adds the face arrays.
        return save( "save_viewable_polyhedral_solid",
            static_cast< const SolidMesh< d >& >( solid ), prefix, ".vtu",
            write_solid );
    }

    std::string save_viewable_section(
        const Section& section, absl::string_view prefix )
    {
        return save_section( "save_viewable_section", section, prefix );
    }

    std::string save_viewable_brep( const BRep& brep, absl::string_view prefix )
    {
        return save_brep( "save_viewable_brep", brep, prefix );
    }

    std::string save_viewable_cross_section(
        const CrossSection& cross_section, absl::string_view prefix )
    {
        // The cross section is passed on as a Section, so what is written is its corners, lines
        // and surfaces and nothing specific to cross sections.
        return save_section(
            "save_viewable_cross_section", cross_section, prefix );
    }

    std::string save_viewable_structural_model(
        const StructuralModel& model, absl::string_view prefix )
    {
        // Likewise written as a BRep: the same four groups, with only the name used in errors
        // differing.
        return save_brep( "save_viewable_structural_model", model, prefix );
    }

    // The template bodies are visible only in this source file, so other code links against the
    // versions listed here. A new dimension or mesh function needs its own line, or its users fail
    // at link time.
    template std::string save_viewable_point_set< 2 >(
        const PointSet< 2 >&, absl::string_view );
    template std::string save_viewable_point_set< 3 >(
        const PointSet< 3 >&, absl::string_view );
    template std::string save_viewable_edged_curve< 2 >(
        const EdgedCurve< 2 >&, absl::string_view );
    template std::string save_viewable_edged_curve< 3 >(
        const EdgedCurve< 3 >&, absl::string_view );
    template std::string save_viewable_polygonal_surface< 2 >(
        const PolygonalSurface< 2 >&, absl::string_view );
    template std::string save_viewable_polygonal_surface< 3 >(
        const PolygonalSurface< 3 >&, absl::string_view );
    template std::string save_viewable_triangulated_surface< 2 >(
        const TriangulatedSurface< 2 >&, absl::string_view );
    template std::string save_viewable_triangulated_surface< 3 >(
        const TriangulatedSurface< 3 >&, absl::string_view );
    template std::string save_viewable_regular_grid< 2 >(
        const RegularGrid< 2 >&, absl::string_view );
    template std::string save_viewable_regular_grid< 3 >(
        const RegularGrid< 3 >&, absl::string_view );
    template std::string save_viewable_raster_image< 2 >(
        const RasterImage< 2 >&, absl::string_view );
    template std::string save_viewable_raster_image< 3 >(
        const RasterImage< 3 >&, absl::string_view );
    // Solids are listed for 3D only, in line with write_solid.
    template std::string save_viewable_tetrahedral_solid< 3 >(
        const TetrahedralSolid< 3 >&, absl::string_view );
    template std::string save_viewable_hybrid_solid< 3 >(
        const HybridSolid< 3 >&, absl::string_view );
    template std::string save_viewable_polyhedral_solid< 3 >(
        const PolyhedralSolid< 3 >&, absl::string_view );
} // namespace quarn
