#include "simplify_observer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <absl/strings/str_cat.h>

#include <corvane/basic/logger.hpp>
#include <corvane/io/triangulated_surface_file.hpp>

namespace quarn
{
    const char* const trace_file_name = "min_costs.csv";
    const char* const snapshot_file_name = "modified_iter1.cv_tsf3d";

    namespace
    {
        constexpr const char* TRACE_HEADER = "nb_triangles,min_cost\n";

        void write_trace_row( std::ostream& trace, index_t nb_triangles, double cost )
        {
            trace << nb_triangles << "," << cost << "\n";
        }

        /// Why a trace block could not be appended: the errno, and the
        /// reason in words.
        struct AppendFailure
        {
            int code{ 0 };
            std::string reason;
        };

        /// A failure to append the trace: a system error whose message
        /// names the file and the reason in words ("it is a folder"), not
        /// the errno's text.
        class CostTraceError : public std::system_error
        {
        public:
            CostTraceError( int code, std::string message )
                : std::system_error( code, std::generic_category() ),
                  message_( std::move( message ) )
            {
            }

            const char* what() const noexcept override
            {
                return message_.c_str();
            }

        private:
            std::string message_;
        };

        /// Appends a whole trace block in one write under a lock, so that
        /// simplifications running at the same time never interleave rows
        /// (O_APPEND keeps blocks of other processes apart too). A block is
        /// appended whole or not at all: a write cut short (a full disk, a
        /// file size limit) is taken back, and a file an older writer left
        /// without its last line end gets one first, so that rows never
        /// glue. The trace is the simplifier's own file: a symbolic link or
        /// anything but a regular file in its place is not written through.
        /// Returns why the block is not in the file (code 0: it is).
        AppendFailure append_block( const std::string& path, const std::string& block )
        {
            static std::mutex mutex;
            std::lock_guard< std::mutex > lock( mutex );
            const int fd = ::open( path.c_str(),
                O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0666 );
            if( fd < 0 )
            {
                const int code = errno;
                return { code,
                    code == ELOOP    ? "it is a symbolic link"
                    : code == EISDIR ? "it is a folder"
                                     : std::string{ std::strerror( code ) } };
            }
            struct stat status
            {
            };
            if( ::fstat( fd, &status ) != 0 || !S_ISREG( status.st_mode ) )
            {
                ::close( fd );
                return { EINVAL, "not a regular file" };
            }
            const auto size = ::lseek( fd, 0, SEEK_END );
            std::string text;
            char last = '\n';
            if( size > 0 && ::pread( fd, &last, 1, size - 1 ) == 1 && last != '\n' )
            {
                text = "\n";
            }
            text += block;
            std::size_t written = 0;
            int failure = 0;
            while( written < text.size() )
            {
                const auto n =
                    ::write( fd, text.data() + written, text.size() - written );
                if( n < 0 && errno == EINTR )
                {
                    continue;
                }
                if( n <= 0 )
                {
                    failure = n < 0 ? errno : ENOSPC;
                    break;
                }
                written += static_cast< std::size_t >( n );
            }
            if( written < text.size() && size >= 0 )
            {
                // Not whole: nothing of it stays.
                if( ::ftruncate( fd, size ) != 0 )
                {
                    // The file keeps the cut block; the next append starts
                    // on a new line.
                }
            }
            ::close( fd );
            if( written < text.size() )
            {
                return { failure, std::strerror( failure ) };
            }
            return {};
        }

        /// An exception's message without the mesh library function that
        /// starts it ("[save_triangulated_surface] "): callers did not call it.
        std::string message_of( const std::exception& error )
        {
            std::string message = error.what();
            const auto end = message.find( "] " );
            if( !message.empty() && message.front() == '[' && end != std::string::npos )
            {
                message.erase( 0, end + 2 );
            }
            return message;
        }

        std::string in_directory( const std::string& directory, const char* name )
        {
            if( directory.empty() )
            {
                return name;
            }
            return directory.back() == '/' ? directory + name
                                           : directory + "/" + name;
        }
    } // namespace

    void append_cost_trace( const std::string& path, const std::string& block )
    {
        const auto failure = append_block( path, block );
        if( failure.code != 0 )
        {
            throw CostTraceError( failure.code,
                "cannot append the cost trace to " + path + ": " + failure.reason );
        }
    }

    CostTraceRows::CostTraceRows( std::ostream& out, TraceRows rows, index_t triangles )
        : out_( out ), rows_( rows ), previous_( triangles )
    {
    }

    void CostTraceRows::collapsed( index_t triangles, double cost )
    {
        if( rows_ == TraceRows::at_multiples )
        {
            if( triangles % PROGRESS_STEP == 0 )
            {
                Logger::log_debug(
                    absl::StrCat( "nb_active_polygons", " = ", triangles ) );
                write_trace_row( out_, triangles, cost );
            }
            return;
        }
        if( previous_ / PROGRESS_STEP != triangles / PROGRESS_STEP )
        {
            write_trace_row( out_, triangles, cost );
        }
        previous_ = triangles;
    }

    void CostTraceRows::stopped( index_t triangles, double last_cost )
    {
        write_trace_row( out_, triangles, last_cost );
    }

    // Appended to, never truncated; failures to open or write are silent
    // (the stream stays failed) and do not stop the simplification.
    PlainOutputs::PlainOutputs( index_t triangles )
        : CostTraceRows( file_, TraceRows::at_multiples, triangles ),
          file_( trace_file_name, std::ios::out | std::ios::app )
    {
        file_ << TRACE_HEADER;
    }

    void PlainOutputs::stopped( index_t triangles, double last_cost )
    {
        CostTraceRows::stopped( triangles, last_cost );
        file_.close();
    }

    void PlainOutputs::finished( const TriangulatedSurface< 3 >& mesh )
    {
        save_triangulated_surface< 3 >( mesh, snapshot_file_name );
    }

    OptionsOutputs::OptionsOutputs(
        const SimplifyOptions& options, TraceRows rows, index_t triangles )
        : CostTraceRows( text_, rows, triangles ), options_( options )
    {
        text_ << TRACE_HEADER;
    }

    bool OptionsOutputs::progressed( index_t triangles )
    {
        if( !options_.progress )
        {
            return true;
        }
        try
        {
            return options_.progress( triangles );
        }
        catch( ... )
        {
            failure_ = std::current_exception();
            return false;
        }
    }

    void OptionsOutputs::finished( const TriangulatedSurface< 3 >& mesh )
    {
        if( failure_ )
        {
            std::rethrow_exception( failure_ );
        }
        if( !options_.diagnostics )
        {
            return;
        }
        // The result stands whatever happens to the diagnostic files.
        std::string errors;
        try
        {
            append_cost_trace(
                in_directory( options_.diagnostics_directory, trace_file_name ),
                text_.str() );
        }
        catch( const std::exception& error )
        {
            errors = message_of( error );
        }
        try
        {
            save_triangulated_surface< 3 >( mesh,
                in_directory( options_.diagnostics_directory, snapshot_file_name ) );
        }
        catch( const std::exception& error )
        {
            errors += ( errors.empty() ? "" : "; " ) + message_of( error );
        }
        diagnostics_error_ = std::move( errors );
    }
} // namespace quarn
