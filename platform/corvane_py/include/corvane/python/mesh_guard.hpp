#pragma once

#include <utility>

#include <pybind11/pybind11.h>

// What the Python classes know of each native mesh beyond the mesh itself:
// whether a long operation (a simplification) works on it with the
// interpreter lock released, and how many array views of its memory are
// alive. Every module of the project reaches the same table through the
// capsule `corvane_py_mesh._mesh_guard`. All calls with the lock held.
//
// The rules: while a mesh is busy, every method on it raises RuntimeError;
// while array views of it are alive, every method that would change it
// raises BufferError (as a bytearray does while exported).

namespace quarn
{
    namespace python
    {
        struct MeshGuardApi
        {
            void ( *use )( const void* mesh );
            void ( *change )( const void* mesh );
            void ( *set_busy )( const void* mesh, bool busy );
            void ( *count_view )( const void* mesh, int delta );
        };

        /// The table: the mesh module's own, or the capsule's elsewhere.
        const MeshGuardApi& mesh_guard();

        /// RuntimeError while the mesh is busy.
        inline void use( const void* mesh )
        {
            mesh_guard().use( mesh );
        }
        /// RuntimeError while busy, BufferError while views are alive.
        inline void change( const void* mesh )
        {
            mesh_guard().change( mesh );
        }

        /// Marks a mesh busy from construction (after the checks of
        /// change()) to destruction. Lock held at both ends.
        class BusyMesh
        {
        public:
            explicit BusyMesh( const void* mesh ) : mesh_( mesh )
            {
                change( mesh_ );
                mesh_guard().set_busy( mesh_, true );
            }
            ~BusyMesh()
            {
                mesh_guard().set_busy( mesh_, false );
            }
            BusyMesh( const BusyMesh& ) = delete;
            BusyMesh& operator=( const BusyMesh& ) = delete;

        private:
            const void* mesh_;
        };

        namespace detail
        {
            template < typename Function,
                typename Result,
                typename Mesh,
                typename... Args >
            auto checked( Function function,
                void ( *check )( const void* ),
                Result ( * )( Mesh, Args... ) )
            {
                return [function, check](
                           Mesh mesh, Args... args ) -> Result {
                    check( &mesh );
                    return function( std::forward< Mesh >( mesh ),
                        std::forward< Args >( args )... );
                };
            }

            template < typename Function >
            using signature_t =
                pybind11::detail::function_signature_t< Function >*;
        } // namespace detail

        /// A method whose first parameter is the mesh, checked by use().
        template < typename Function >
        auto reading( Function function )
        {
            return detail::checked( std::move( function ), &use,
                detail::signature_t< Function >{} );
        }
        /// A method whose first parameter is the mesh, checked by change().
        template < typename Function >
        auto changing( Function function )
        {
            return detail::checked( std::move( function ), &change,
                detail::signature_t< Function >{} );
        }
    } // namespace python
} // namespace quarn
