/*
 * Holds the named parts of a 2D or 3D model, where each part is a name and a mesh that it alone
 * owns. Adding a part moves its mesh behind a unique_ptr, appends the part to the list of its kind
 * and returns its position there, which is the id that later reads take. A list can reallocate as
 * it grows, which invalidates references to its components, but the meshes themselves stay at
 * their addresses. From outside, the lists are read through const references, and models of a
 * given kind derive from the container.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/mesh/surface_mesh.hpp>

// Named components of a model, each owning its mesh.
//
//   ModelComponent<Mesh>:  name(), mesh(), modifiable_mesh()
//   Corner<d>, Line<d>, Surface<d>: components holding a PointSet<d>, an
//                          EdgedCurve<d>, a SurfaceMesh<d> (polygonal or
//                          triangulated surface)
//   ModelComponents<d>:    add_corner(name, mesh), add_line(name, mesh),
//                          add_surface(name, mesh) (meshes moved in or given
//                          as unique_ptr; each returns the component's index),
//                          nb_corners(), corner(i), corners(), and the same
//                          for lines and surfaces

namespace quarn
{
    template < typename Mesh >
    class ModelComponent
    {
    public:
        /// Throws CorvaneException when the mesh is null.
        ModelComponent( std::string name, std::unique_ptr< Mesh > mesh )
            : name_( std::move( name ) ), mesh_( std::move( mesh ) )
        {
            // Refusing a null mesh here lets mesh() and modifiable_mesh() dereference without a
            // check. A component that was moved from has lost its mesh, so neither may be called
            // on it.
            if( !mesh_ )
            {
                // The message reads name_ because the parameter name has already been moved from.
                throw CorvaneException( "[ModelComponent::ModelComponent] "
                                        "component '",
                    name_, "' has no mesh" );
            }
        }

        const std::string& name() const
        {
            return name_;
        }
        const Mesh& mesh() const
        {
            return *mesh_;
        }
        // Needs a component that is not const; ModelComponents hands out const ones, so a mesh is
        // best finished before it is added.
        Mesh& modifiable_mesh()
        {
            return *mesh_;
        }

    private:
        std::string name_;
        std::unique_ptr< Mesh > mesh_;
    };

    template < index_t d >
    using Corner = ModelComponent< PointSet< d > >;
    template < index_t d >
    using Line = ModelComponent< EdgedCurve< d > >;
    // Holds the base type, so one list can mix polygonal and triangulated surfaces.
    template < index_t d >
    using Surface = ModelComponent< SurfaceMesh< d > >;

    /// Corners, lines and surfaces of a model of dimension d.
    template < index_t d >
    class ModelComponents
    {
    public:
        ModelComponents() = default;
        virtual ~ModelComponents() = default;
        // The declared destructor would suppress the implicit moves, so they are requested here.
        // Copying stays unavailable, as each mesh has a single owner.
        ModelComponents( ModelComponents&& ) noexcept = default;
        ModelComponents& operator=( ModelComponents&& ) noexcept = default;

        // A null mesh makes the component's constructor throw, and the list keeps its former size.
        // Names are not compared, so two corners may share one; the index tells them apart. The
        // first corner gets 0, the next 1.
        index_t add_corner( std::string name, std::unique_ptr< PointSet< d > > mesh )
        {
            corners_.emplace_back( std::move( name ), std::move( mesh ) );
            return nb_corners() - 1;
        }
        index_t add_corner( std::string name, PointSet< d >&& mesh )
        {
            // Moves the mesh to the heap and passes the unique_ptr on, which selects the overload
            // above.
            return add_corner( std::move( name ),
                std::make_unique< PointSet< d > >( std::move( mesh ) ) );
        }
        index_t add_line( std::string name, std::unique_ptr< EdgedCurve< d > > mesh )
        {
            lines_.emplace_back( std::move( name ), std::move( mesh ) );
            return nb_lines() - 1;
        }
        index_t add_line( std::string name, EdgedCurve< d >&& mesh )
        {
            return add_line( std::move( name ),
                std::make_unique< EdgedCurve< d > >( std::move( mesh ) ) );
        }
        index_t add_surface(
            std::string name, std::unique_ptr< SurfaceMesh< d > > mesh )
        {
            surfaces_.emplace_back( std::move( name ), std::move( mesh ) );
            return nb_surfaces() - 1;
        }
        index_t add_surface( std::string name, PolygonalSurface< d >&& mesh )
        {
            // The unique_ptr converts to one of SurfaceMesh, so the concrete type lives on behind
            // the base pointer.
            return add_surface( std::move( name ),
                std::make_unique< PolygonalSurface< d > >( std::move( mesh ) ) );
        }
        index_t add_surface( std::string name, TriangulatedSurface< d >&& mesh )
        {
            return add_surface( std::move( name ),
                std::make_unique< TriangulatedSurface< d > >(
                    std::move( mesh ) ) );
        }

        index_t nb_corners() const
        {
            return static_cast< index_t >( corners_.size() );
        }
        index_t nb_lines() const
        {
            return static_cast< index_t >( lines_.size() );
        }
        index_t nb_surfaces() const
        {
            return static_cast< index_t >( surfaces_.size() );
        }
        /// No bounds check.
        const Corner< d >& corner( index_t id ) const
        {
            return corners_[id];
        }
        const Line< d >& line( index_t id ) const
        {
            return lines_[id];
        }
        const Surface< d >& surface( index_t id ) const
        {
            return surfaces_[id];
        }
        const std::vector< Corner< d > >& corners() const
        {
            return corners_;
        }
        const std::vector< Line< d > >& lines() const
        {
            return lines_;
        }
        const std::vector< Surface< d > >& surfaces() const
        {
            return surfaces_;
        }

    private:
        std::vector< Corner< d > > corners_;
        std::vector< Line< d > > lines_;
        std::vector< Surface< d > > surfaces_;
    };

    // Includers do not instantiate these two themselves; the program needs one explicit
    // instantiation of each to link.
    extern template class ModelComponents< 2 >;
    extern template class ModelComponents< 3 >;
} // namespace quarn
