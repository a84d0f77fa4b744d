/*
 * Checks and resolves what a caller asks of a simplification, hands the surface to QEMSimplifier,
 * and holds the scaling that brings a very small or very large surface to a size near 1 and back.
 * The overload with options refuses bad values first, then turns a ratio into a triangle count,
 * because both the plane weights and the run are given that resolved count. The plain overload
 * runs at once, with no options to check. The scaling keeps its state in one exponent: apply()
 * adds to it, and restore() undoes whatever has been added so far.
 */
#include <quarn/qem_proxy/simplify.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <absl/strings/str_cat.h>

#include "qem_simplifier.hpp"
#include "quadric_run.hpp"

namespace quarn
{
    namespace
    {
        // Surfaces whose largest extent lies between these powers of two
        // are simplified at their own scale.
        constexpr int SMALLEST_KEPT_EXPONENT = -20;
        constexpr int LARGEST_KEPT_EXPONENT = 20;
        // Scaled points stay below 2^this in magnitude.
        constexpr int LARGEST_SCALED_EXPONENT = 1000;
    } // namespace

    // Measures the bounding box and rescales the points only when the longest side is far from 1.
    // The surface stays untouched when it has no vertices, no extent, or an extent or coordinate
    // that is not finite.
    UnitScale::UnitScale( TriangulatedSurface< 3 >& mesh ) : mesh_( mesh )
    {
        if( mesh.nb_vertices() == 0 )
        {
            return;
        }
        std::array< double, 3 > low, high;
        low.fill( std::numeric_limits< double >::infinity() );
        high.fill( -std::numeric_limits< double >::infinity() );
        double largest_coordinate = 0;
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& p = mesh.point( v );
            for( index_t i = 0; i < 3; i++ )
            {
                low[i] = std::min( low[i], p.value( i ) );
                high[i] = std::max( high[i], p.value( i ) );
                largest_coordinate =
                    std::max( largest_coordinate, std::fabs( p.value( i ) ) );
            }
        }
        double extent = 0;
        for( index_t i = 0; i < 3; i++ )
        {
            extent = std::max( extent, high[i] - low[i] );
        }
        // The negated test also catches a NaN extent. An extent can overflow to infinity between
        // finite points, and a coordinate can be infinite while the extent is finite (infinity
        // minus infinity is NaN, which std::max drops here), so both are tested.
        if( !( extent > 0 ) || !std::isfinite( extent )
            || !std::isfinite( largest_coordinate ) )
        {
            return;
        }
        // ilogb rounds down to a power of two, so extents from 2^-20 up to just below 2^21 are
        // kept. An extent of 3,000,000 has magnitude 21 and is scaled by 2^-21, to about 1.43.
        const int magnitude = std::ilogb( extent );
        if( magnitude >= SMALLEST_KEPT_EXPONENT
            && magnitude <= LARGEST_KEPT_EXPONENT )
        {
            return;
        }
        // A surface far from the origin next to its size keeps its
        // coordinates finite.
        apply( std::min( -magnitude,
            LARGEST_SCALED_EXPONENT - std::ilogb( largest_coordinate ) ) );
    }

    // Gives the points their own scale back on any way out of the scope, exceptions included.
    // After an explicit restore() the exponent is 0 and nothing more happens.
    UnitScale::~UnitScale()
    {
        try
        {
            restore();
        }
        catch( ... )
        {
            // Not reached: setting points allocates nothing.
        }
    }

    void UnitScale::restore()
    {
        if( exponent_ != 0 )
        {
            apply( -exponent_ );
        }
    }

    void UnitScale::apply( int exponent )
    {
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( mesh_ );
        for( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            Point< 3 > p = mesh_.point( v );
            for( index_t i = 0; i < 3; i++ )
            {
                // A power of two changes only the binary exponent, so the way there and back loses
                // no digits as long as the scaled value stays in the normal range of a double.
                p.set_value( i, std::ldexp( p.value( i ), exponent ) );
            }
            builder->set_point( v, p );
        }
        // Adding, rather than assigning, makes apply( -exponent_ ) end at exactly 0, which turns a
        // second restore() into a no-op.
        exponent_ += exponent;
    }

    // The result is true whenever the call returns; a failure can only show as an exception.
    bool simplify( TriangulatedSurface< 3 >& mesh )
    {
        QEMSimplifier simplifier{ mesh };
        simplifier.run();
        return true;
    }

    InvalidSimplifyOption::InvalidSimplifyOption(
        const std::string& message, std::string option, std::string problem )
        : std::invalid_argument( message ),
          option_( std::move( option ) ),
          problem_( std::move( problem ) )
    {
    }

    InvalidSimplifyOption::~InvalidSimplifyOption() = default;

    void check_simplify_options( const SimplifyOptions& options )
    {
        // The problem text serves twice: after the subject in the full message, and alone beside
        // the option's name. A ratio of 1.5 gives "The ratio must be above 0 and at most 1 (got
        // 1.5)".
        const auto refuse = []( const char* subject, const char* option,
                                std::string problem ) {
            throw InvalidSimplifyOption(
                absl::StrCat( subject, " ", problem ), option, problem );
        };
        // Written as a negated condition so that NaN, which fails every comparison, is refused
        // too; the ratio test below does the same.
        if( options.max_error
            && !( *options.max_error > 0 && std::isfinite( *options.max_error ) ) )
        {
            refuse( "The error bound", "max_error",
                absl::StrCat( "must be finite and above 0 (got ", *options.max_error, ")" ) );
        }
        // target_triangles_for() looks at the ratio first, so without this check a target given
        // with it would be dropped silently.
        if( options.target_triangles && options.ratio )
        {
            throw InvalidSimplifyOption( "Give a target or a ratio, not both",
                "ratio", "cannot be given with target_triangles" );
        }
        if( options.target_triangles && *options.target_triangles < 1 )
        {
            refuse( "The target", "target_triangles",
                absl::StrCat( "must be at least 1 triangle (got ",
                    *options.target_triangles, ")" ) );
        }
        if( options.ratio && !( *options.ratio > 0 && *options.ratio <= 1 ) )
        {
            refuse( "The ratio", "ratio",
                absl::StrCat( "must be above 0 and at most 1 (got ", *options.ratio, ")" ) );
        }
    }

    absl::optional< index_t > target_triangles_for(
        const SimplifyOptions& options, index_t triangles )
    {
        if( options.ratio )
        {
            // Halves round up and the result is at least 1: a ratio of 0.25 on 10 triangles gives
            // 2.5, so 3, while 0.01 on 30 gives 0.3, which rounds to 0 and is raised to 1.
            return static_cast< index_t >(
                std::max( 1., std::round( *options.ratio * triangles ) ) );
        }
        return options.target_triangles;
    }

    SimplifyResult simplify(
        TriangulatedSurface< 3 >& mesh, const SimplifyOptions& options )
    {
        check_simplify_options( options );
        auto resolved = options;
        resolved.target_triangles = target_triangles_for( options, mesh.nb_polygons() );
        // The ratio is now expressed by the target; leaving it set would give the resolved options
        // both, the combination check_simplify_options() refuses.
        resolved.ratio.reset();
        QEMSimplifier simplifier{ mesh, plane_weights_for( resolved, mesh.nb_polygons() ) };
        return simplifier.run( resolved );
    }
} // namespace quarn
