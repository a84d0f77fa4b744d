#pragma once

#include <pybind11/pybind11.h>

// Arguments that a function takes as they come (it checks and converts them
// itself, with its own messages), shown in signatures and help() with a type
// hint instead of pybind11's "handle". A Hinted<Hint> is the py::handle of
// the argument; Hint::text is the hint.

namespace quarn
{
    namespace python
    {
        template < typename Hint >
        class Hinted : public pybind11::handle
        {
        public:
            Hinted() = default;
            explicit Hinted( pybind11::handle object )
                : pybind11::handle( object )
            {
            }
        };

        namespace hint
        {
#define QUARN_PYTHON_HINT( Name, text_ )                                       \
    struct Name                                                                \
    {                                                                          \
        static constexpr auto text = pybind11::detail::const_name( text_ );    \
    }
            QUARN_PYTHON_HINT( Points, "Sequence[Sequence[float]]" );
            QUARN_PYTHON_HINT( IndexRows, "Sequence[Sequence[int]]" );
            QUARN_PYTHON_HINT( Values, "Sequence[float | Sequence[float]]" );
            QUARN_PYTHON_HINT( Numbers, "Sequence[float]" );
            QUARN_PYTHON_HINT( Counts, "Sequence[int]" );
            QUARN_PYTHON_HINT( OptionalInt, "int | None" );
            QUARN_PYTHON_HINT( OptionalFloat, "float | None" );
            QUARN_PYTHON_HINT( Bool, "bool" );
            QUARN_PYTHON_HINT( Text, "str" );
            QUARN_PYTHON_HINT( Progress, "Callable[[int], bool | None] | None" );
#undef QUARN_PYTHON_HINT
        } // namespace hint

        /// Points, one row of d coordinates each (any sequence or buffer).
        using PointsArgument = Hinted< hint::Points >;
        /// Rows of vertex indices: triangles, polygons, edges, cells.
        using IndexRowsArgument = Hinted< hint::IndexRows >;
        /// An attribute's values: one number or one row per element.
        using ValuesArgument = Hinted< hint::Values >;
        /// One number per axis (an origin, cell lengths).
        using NumbersArgument = Hinted< hint::Numbers >;
        /// One count per axis.
        using CountsArgument = Hinted< hint::Counts >;
    } // namespace python
} // namespace quarn

namespace pybind11
{
    namespace detail
    {
        // More specialised than pybind11's caster of every handle type.
        template < typename Hint >
        struct type_caster< quarn::python::Hinted< Hint >,
            enable_if_t< is_pyobject< quarn::python::Hinted< Hint > >::value > >
        {
            PYBIND11_TYPE_CASTER( quarn::python::Hinted< Hint >, Hint::text );

            bool load( handle source, bool )
            {
                value = quarn::python::Hinted< Hint >( source );
                return true;
            }

            static handle cast( const quarn::python::Hinted< Hint >& object,
                return_value_policy,
                handle )
            {
                return object.inc_ref();
            }
        };
    } // namespace detail
} // namespace pybind11
