/*
 * Defines the conversion functions without converting anything: the object is ignored, and the
 * function's name and the prefix go to record(). That function appends the call to one static
 * State, then throws, returns the preset text or builds a default from the prefix, depending on
 * what the State holds. The quarn::recording functions read and change the same State, so a preset
 * must be made before the conversion call it should affect, and it stays in force until reset().
 */
#include "recording_conversion.hpp"

#include <absl/strings/str_cat.h>

#include <quarn/conversion/save_viewable.hpp>

namespace
{
    struct State
    {
        std::vector< quarn::recording::Call > calls;
        int initialize_count{ 0 };
        // A flag apart from the text, so that an empty result can be preset and still be returned;
        // has_error does the same for an empty message.
        bool has_result{ false };
        std::string result;
        bool has_error{ false };
        std::string error;
    };

    State& state()
    {
        static State instance;
        return instance;
    }

    std::string record( std::string function, absl::string_view prefix )
    {
        auto& current = state();
        // Stored before the error check, so a call that throws is listed too. The prefix is copied
        // by length because the view may not outlive the call; NUL characters are kept.
        current.calls.push_back(
            { std::move( function ), std::string( prefix ) } );
        // An error wins over a result when both are set. Neither is cleared here, so later calls
        // end the same way.
        if( current.has_error )
        {
            throw quarn::CorvaneException( current.error );
        }
        if( current.has_result )
        {
            return current.result;
        }
        // A prefix of "out" gives "out.recorded".
        return absl::StrCat( prefix, ".recorded" );
    }
} // namespace

namespace quarn
{
    namespace recording
    {
        // Refers to the live list: a later conversion adds to it and reset() empties it, so copy
        // whatever must last.
        const std::vector< Call >& calls()
        {
            return state().calls;
        }
        int initialize_count()
        {
            return state().initialize_count;
        }
        void set_result( std::string result )
        {
            state().has_result = true;
            state().result = std::move( result );
        }
        void set_error( std::string message )
        {
            state().has_error = true;
            state().error = std::move( message );
        }
        void reset()
        {
            // Replacing the whole State also returns the initialize() count to zero.
            state() = State{};
        }
    } // namespace recording

// Defines one template per mesh type. The recorded name has no spaces inside the brackets:
// save_viewable_point_set for dimension 3 becomes "save_viewable_point_set<3>".
#define QUARN_RECORDING_FUNCTION( name, type )                                 \
    template < index_t d >                                                     \
    std::string name( const type< d >& /*object*/, absl::string_view prefix )  \
    {                                                                          \
        return record( absl::StrCat( #name, "<", d, ">" ), prefix );           \
    }

    QUARN_RECORDING_FUNCTION( save_viewable_point_set, PointSet )
    QUARN_RECORDING_FUNCTION( save_viewable_edged_curve, EdgedCurve )
    QUARN_RECORDING_FUNCTION(
        save_viewable_polygonal_surface, PolygonalSurface )
    QUARN_RECORDING_FUNCTION(
        save_viewable_triangulated_surface, TriangulatedSurface )
    QUARN_RECORDING_FUNCTION( save_viewable_regular_grid, RegularGrid )
    QUARN_RECORDING_FUNCTION( save_viewable_raster_image, RasterImage )
    QUARN_RECORDING_FUNCTION( save_viewable_tetrahedral_solid, TetrahedralSolid )
    QUARN_RECORDING_FUNCTION( save_viewable_hybrid_solid, HybridSolid )
    QUARN_RECORDING_FUNCTION( save_viewable_polyhedral_solid, PolyhedralSolid )
#undef QUARN_RECORDING_FUNCTION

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
    // The solids are instantiated for dimension 3 only. The template bodies are in this file, so
    // another source file can link only to the dimensions listed here.
    template std::string save_viewable_tetrahedral_solid< 3 >(
        const TetrahedralSolid< 3 >&, absl::string_view );
    template std::string save_viewable_hybrid_solid< 3 >(
        const HybridSolid< 3 >&, absl::string_view );
    template std::string save_viewable_polyhedral_solid< 3 >(
        const PolyhedralSolid< 3 >&, absl::string_view );

    // From here on the functions are not templates, and their recorded names carry no dimension.
    std::string save_viewable_section(
        const Section& /*section*/, absl::string_view prefix )
    {
        return record( "save_viewable_section", prefix );
    }
    std::string save_viewable_brep(
        const BRep& /*brep*/, absl::string_view prefix )
    {
        return record( "save_viewable_brep", prefix );
    }
    std::string save_viewable_cross_section(
        const CrossSection& /*cross_section*/, absl::string_view prefix )
    {
        return record( "save_viewable_cross_section", prefix );
    }
    std::string save_viewable_structural_model(
        const StructuralModel& /*model*/, absl::string_view prefix )
    {
        return record( "save_viewable_structural_model", prefix );
    }

    ZentrimConversion::ZentrimConversion() = default;
    ZentrimConversion::~ZentrimConversion() = default;

    void ZentrimConversion::initialize()
    {
        // Only counted: initialize() does not appear in calls().
        state().initialize_count++;
    }

    void ZentrimConversion::do_initialize() {}
} // namespace quarn
