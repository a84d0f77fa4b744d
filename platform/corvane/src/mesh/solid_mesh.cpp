/*
 * Appends cells to solid meshes stored as flat arrays, where polyhedron_ptr_ delimits each
 * polyhedron's run in polyhedron_vertices_. The tetrahedral, hybrid and polyhedral builders check
 * their own input, then hand the vertices to add_polyhedron, which stores them and grows the
 * attributes. A general polyhedron also records its faces in a second pair of arrays, with
 * polyhedron_face_ptr_ delimiting the faces of each. Vertices must exist before a cell uses them,
 * and ids follow the order of creation.
 */
#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>

#include <algorithm>

namespace quarn
{
    template < index_t d >
    void SolidMeshBuilder< d >::reserve_polyhedra( index_t nb, index_t nb_vertices )
    {
        // Both arguments count what is about to be added, not totals. Only capacity changes here.
        solid_.polyhedron_ptr_.reserve( solid_.polyhedron_ptr_.size() + nb );
        solid_.polyhedron_vertices_.reserve(
            solid_.polyhedron_vertices_.size() + nb_vertices );
        solid_.polyhedron_attribute_manager_.reserve( solid_.nb_polyhedra() + nb );
    }

    // Compares each vertex with the ones before it, which meets every pair once; the quadratic
    // cost stays small for the 4 to 8 vertices its callers pass. The last two arguments only feed
    // the message.
    template < index_t d >
    void SolidMeshBuilder< d >::check_polyhedron_vertices(
        absl::Span< const index_t > vertices,
        index_t polyhedron,
        const char* where ) const
    {
        const auto nb_vertices = solid_.nb_vertices();
        for( std::size_t i = 0; i < vertices.size(); i++ )
        {
            if( vertices[i] >= nb_vertices )
            {
                throw CorvaneException( "[", where, "] polyhedron ", polyhedron,
                    " uses vertex ", vertices[i], " which does not exist (",
                    nb_vertices, " vertices)" );
            }
            for( std::size_t j = 0; j < i; j++ )
            {
                if( vertices[j] == vertices[i] )
                {
                    throw CorvaneException( "[", where, "] polyhedron ",
                        polyhedron, " uses vertex ", vertices[i], " twice" );
                }
            }
        }
    }

    // Takes the vertices as they are: callers check them first. The run is inserted before its end
    // is pushed, so the last polyhedron_ptr_ entry equals the number of vertices stored: cells of
    // 4 then 5 vertices in an empty mesh leave 0, 4, 9.
    template < index_t d >
    index_t SolidMeshBuilder< d >::add_polyhedron(
        absl::Span< const index_t > vertices )
    {
        const auto polyhedron = solid_.nb_polyhedra();
        // One more polyhedron would bring the count to NO_ID, which is reserved for "none". The
        // sum of vertices must stay below it too, because offsets are stored as index_t.
        if( polyhedron == NO_ID - 1
            || solid_.polyhedron_vertices_.size() + vertices.size() >= NO_ID )
        {
            throw CorvaneException( "[SolidMeshBuilder::add_polyhedron] one "
                                    "more polyhedron would exceed the index "
                                    "range" );
        }
        solid_.polyhedron_vertices_.insert(
            solid_.polyhedron_vertices_.end(), vertices.begin(), vertices.end() );
        solid_.polyhedron_ptr_.push_back(
            static_cast< index_t >( solid_.polyhedron_vertices_.size() ) );
        solid_.polyhedron_attribute_manager_.resize( polyhedron + 1 );
        return polyhedron;
    }

    template < index_t d >
    index_t TetrahedralSolidBuilder< d >::create_tetrahedron(
        const std::array< index_t, 4 >& vertices )
    {
        this->check_polyhedron_vertices( vertices, this->solid().nb_polyhedra(),
            "TetrahedralSolidBuilder::create_tetrahedron" );
        return this->add_polyhedron( vertices );
    }

    template < index_t d >
    index_t TetrahedralSolidBuilder< d >::create_tetrahedra(
        absl::Span< const index_t > vertices )
    {
        if( vertices.size() % 4 != 0 )
        {
            throw CorvaneException( "[TetrahedralSolidBuilder::create_"
                                    "tetrahedra] ",
                vertices.size(), " vertex indices do not make quadruples" );
        }
        const auto nb = static_cast< index_t >( vertices.size() / 4 );
        const auto first = this->solid().nb_polyhedra();
        // Every quadruple is checked before the first is stored, so a bad one does not leave part
        // of the batch behind. The id in the message is the one the tetrahedron would have
        // received.
        for( index_t t = 0; t < nb; t++ )
        {
            this->check_polyhedron_vertices( vertices.subspan( 4 * t, 4 ),
                first + t, "TetrahedralSolidBuilder::create_tetrahedra" );
        }
        this->reserve_polyhedra( nb, 4 * nb );
        for( index_t t = 0; t < nb; t++ )
        {
            this->add_polyhedron( vertices.subspan( 4 * t, 4 ) );
        }
        // The new ids are consecutive from this one: 8 indices added to 10 polyhedra create 10 and
        // 11 and return 10. An empty span adds nothing and returns the current count.
        return first;
    }

    template < index_t d >
    index_t HybridSolidBuilder< d >::create_cell(
        absl::Span< const index_t > vertices )
    {
        const auto n = vertices.size();
        // The count alone decides, and 7 is refused although it lies between accepted values.
        if( n != 4 && n != 5 && n != 6 && n != 8 )
        {
            throw CorvaneException( "[HybridSolidBuilder::create_cell] cell ",
                this->solid().nb_polyhedra(), " has ", n,
                " vertices; hybrid cells have 4, 5, 6 or 8" );
        }
        this->check_polyhedron_vertices( vertices, this->solid().nb_polyhedra(),
            "HybridSolidBuilder::create_cell" );
        return this->add_polyhedron( vertices );
    }

    // Stores the polyhedron in two forms: its distinct vertices through add_polyhedron, and its
    // faces with their vertices in the order given. A cube has 6 faces of 4, so 24 face vertices
    // but 8 distinct ones.
    template < index_t d >
    index_t PolyhedralSolidBuilder< d >::create_polyhedron(
        const std::vector< std::vector< index_t > >& faces )
    {
        const auto polyhedron = mesh_.nb_polyhedra();
        if( faces.size() < 4 )
        {
            throw CorvaneException( "[PolyhedralSolidBuilder::create_"
                                    "polyhedron] polyhedron ",
                polyhedron, " has ", faces.size(),
                " faces; a polyhedron has at least 4" );
        }
        std::vector< index_t > vertices;
        std::size_t nb_face_vertices = 0;
        for( std::size_t f = 0; f < faces.size(); f++ )
        {
            const auto& face = faces[f];
            if( face.size() < 3 )
            {
                throw CorvaneException( "[PolyhedralSolidBuilder::create_"
                                        "polyhedron] polyhedron ",
                    polyhedron, " face ", f, " has ", face.size(),
                    " vertices; a face has at least 3" );
            }
            for( std::size_t i = 0; i < face.size(); i++ )
            {
                if( face[i] >= mesh_.nb_vertices() )
                {
                    throw CorvaneException( "[PolyhedralSolidBuilder::create_"
                                            "polyhedron] polyhedron ",
                        polyhedron, " face ", f, " uses vertex ", face[i],
                        " which does not exist (", mesh_.nb_vertices(),
                        " vertices)" );
                }
                // Searches only the part of this face already read: faces may share a vertex, but
                // one face may not repeat it.
                if( std::find( face.begin(), face.begin() + i, face[i] )
                    != face.begin() + i )
                {
                    throw CorvaneException( "[PolyhedralSolidBuilder::create_"
                                            "polyhedron] polyhedron ",
                        polyhedron, " face ", f, " uses vertex ", face[i],
                        " twice" );
                }
                // Keeps the first occurrence, so the polyhedron's vertices are in the order the
                // faces first meet them.
                if( std::find( vertices.begin(), vertices.end(), face[i] )
                    == vertices.end() )
                {
                    vertices.push_back( face[i] );
                }
            }
            nb_face_vertices += face.size();
        }
        if( mesh_.face_vertices_.size() + nb_face_vertices >= NO_ID
            || mesh_.face_ptr_.size() + faces.size() >= NO_ID )
        {
            throw CorvaneException( "[PolyhedralSolidBuilder::create_"
                                    "polyhedron] polyhedron ",
                polyhedron, " would exceed the index range" );
        }
        // This can still throw on the index range, so it runs before the face arrays change;
        // otherwise faces could be stored without their polyhedron.
        this->add_polyhedron( vertices );
        for( const auto& face : faces )
        {
            mesh_.face_vertices_.insert(
                mesh_.face_vertices_.end(), face.begin(), face.end() );
            mesh_.face_ptr_.push_back(
                static_cast< index_t >( mesh_.face_vertices_.size() ) );
        }
        // face_ptr_ holds one entry more than there are faces, hence the - 1. A tetrahedron and
        // then a cube push 4 and 10.
        mesh_.polyhedron_face_ptr_.push_back(
            static_cast< index_t >( mesh_.face_ptr_.size() - 1 ) );
        return polyhedron;
    }

    template class SolidMeshBuilder< 3 >;
    template class TetrahedralSolidBuilder< 3 >;
    template class HybridSolidBuilder< 3 >;
    template class PolyhedralSolidBuilder< 3 >;
} // namespace quarn
