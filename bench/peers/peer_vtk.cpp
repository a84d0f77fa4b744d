// VTK's vtkDecimatePro run to a triangle count, timed on its own.
//
//   topology     PreserveTopology on (no splitting, no holes closed or opened)
//   no-topology  PreserveTopology off, BoundaryVertexDeletion on: may split
//                the mesh to reach the target
//
// The reduction asked for is 1 - TARGET / input triangles; vtkDecimatePro
// stops there or earlier when it can go no further. Other settings are VTK's
// defaults (feature angle 15 degrees, no error limit).

#include "flat_mesh.hpp"

#include <vtkCellArray.h>
#include <vtkDecimatePro.h>
#include <vtkDoubleArray.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace
{
    // Copies the mesh into VTK's own arrays, so the result does not depend on flat staying alive.
    // Setting a double array as the points' data keeps the coordinates in double, where vtkPoints
    // would otherwise default to float.
    vtkSmartPointer< vtkPolyData > to_vtk( const peers::FlatMesh& flat )
    {
        vtkNew< vtkDoubleArray > coordinates;
        coordinates->SetNumberOfComponents( 3 );
        coordinates->SetNumberOfTuples(
            static_cast< vtkIdType >( flat.nb_vertices() ) );
        std::copy( flat.xyz.begin(), flat.xyz.end(), coordinates->GetPointer( 0 ) );
        vtkNew< vtkPoints > points;
        points->SetData( coordinates );

        // Cell f occupies connectivity entries offsets[f] up to offsets[f + 1]. That takes one
        // more offset than there are triangles: two triangles give 0, 3, 6, the last being the
        // connectivity's length.
        vtkNew< vtkIdTypeArray > offsets;
        offsets->SetNumberOfTuples(
            static_cast< vtkIdType >( flat.nb_triangles() + 1 ) );
        for( std::size_t f = 0; f <= flat.nb_triangles(); ++f )
        {
            offsets->SetValue( static_cast< vtkIdType >( f ),
                static_cast< vtkIdType >( 3 * f ) );
        }
        vtkNew< vtkIdTypeArray > connectivity;
        connectivity->SetNumberOfTuples(
            static_cast< vtkIdType >( flat.triangles.size() ) );
        for( std::size_t c = 0; c < flat.triangles.size(); ++c )
        {
            connectivity->SetValue(
                static_cast< vtkIdType >( c ), flat.triangles[c] );
        }
        vtkNew< vtkCellArray > polygons;
        polygons->SetData( offsets, connectivity );

        auto polydata = vtkSmartPointer< vtkPolyData >::New();
        polydata->SetPoints( points );
        polydata->SetPolys( polygons );
        return polydata;
    }

    // Takes over the points in their order, used by a triangle or not, so VTK's point ids serve as
    // vertex indices unchanged.
    peers::FlatMesh from_vtk( vtkPolyData* polydata )
    {
        peers::FlatMesh flat;
        const auto nb_points = polydata->GetNumberOfPoints();
        flat.xyz.resize( 3 * static_cast< std::size_t >( nb_points ) );
        for( vtkIdType p = 0; p < nb_points; ++p )
        {
            polydata->GetPoint( p, &flat.xyz[3 * static_cast< std::size_t >( p )] );
        }
        vtkCellArray* polygons = polydata->GetPolys();
        const vtkIdType* ids = nullptr;
        vtkIdType size = 0;
        // The ids belong to the cell array and are good only until the traversal moves on, so they
        // are copied out at once. A cell with more than three corners is cut into a fan around its
        // first, and one with fewer adds nothing.
        for( polygons->InitTraversal(); polygons->GetNextCell( size, ids ); )
        {
            for( vtkIdType i = 1; i + 1 < size; ++i )
            {
                flat.triangles.insert( flat.triangles.end(),
                    { static_cast< std::uint32_t >( ids[0] ),
                        static_cast< std::uint32_t >( ids[i] ),
                        static_cast< std::uint32_t >( ids[i + 1] ) } );
            }
        }
        return flat;
    }
} // namespace

int main( int argc, char** argv )
{
    const auto arguments = peers::parse_arguments( argc,
        argv,
        "topology|no-topology",
        "Simplifies with VTK's vtkDecimatePro towards TARGET triangles; prints "
        "one JSON\nobject with the timings and peak memory.\n" );
    if( arguments.method != "topology" && arguments.method != "no-topology" )
    {
        std::cerr << argv[0] << ": unknown method " << arguments.method << "\n";
        return 2;
    }
    try
    {
        peers::Report report;
        report.peer = "vtk-decimatepro-" + arguments.method;
        report.target = arguments.target;
        const auto read_start = peers::Clock::now();
        // Declared outside the block so that it outlives the flat mesh, which is freed at the
        // closing brace, before simplification begins; the two copies do not coexist during the
        // timed part.
        vtkSmartPointer< vtkPolyData > input;
        {
            const auto flat = peers::read_ply( arguments.input );
            report.triangles_in = flat.nb_triangles();
            input = to_vtk( flat );
        }
        report.read_seconds = peers::seconds_since( read_start );

        report.begin_simplify();
        const auto start = peers::Clock::now();
        // The clock also covers creating and configuring the filter, but the work happens in
        // Update(), since VTK filters run on demand. Converting the result back comes after the
        // clock has stopped.
        vtkNew< vtkDecimatePro > decimate;
        decimate->SetInputData( input );
        const double in = static_cast< double >( report.triangles_in );
        // With 10000 triangles and a target of 2500 this asks for a reduction of 0.75. A target
        // above the input count would give a negative value and is raised to 0, which asks for no
        // reduction; an empty input also gets 0 instead of a division by zero.
        decimate->SetTargetReduction( in > 0
                ? std::max( 0.0, 1.0 - static_cast< double >( arguments.target ) / in )
                : 0.0 );
        decimate->SetPreserveTopology( arguments.method == "topology" );
        // Set for both methods; only PreserveTopology differs between them.
        decimate->BoundaryVertexDeletionOn();
        decimate->Update();
        report.simplify_seconds = peers::seconds_since( start );
        report.end_simplify();
        const auto flat = from_vtk( decimate->GetOutput() );
        // Counted on the converted mesh, so it agrees with the triangles written to the output
        // file.
        report.triangles_out = flat.nb_triangles();
        peers::write_ply( flat, arguments.output );
        report.print();
        return 0;
    }
    catch( const std::exception& e )
    {
        std::cerr << argv[0] << ": error: " << e.what() << "\n";
        return 1;
    }
}
