#include "process_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

extern char** environ;

namespace quarn
{
    namespace
    {
        struct Child
        {
            std::size_t index{ 0 };
            pid_t pid{ -1 };
            int out_fd{ -1 };
            int err_fd{ -1 };
            ProcessResult result;
        };

        void close_fd( int& fd )
        {
            if( fd >= 0 )
            {
                ::close( fd );
                fd = -1;
            }
        }

        /// How many children can run at once within the descriptor limit:
        /// each holds two pipe ends here (four while it starts). Raises the
        /// soft limit to the hard one first.
        std::size_t descriptor_room()
        {
            rlimit limit{};
            if( ::getrlimit( RLIMIT_NOFILE, &limit ) != 0 )
            {
                return std::numeric_limits< std::size_t >::max();
            }
            if( limit.rlim_cur != limit.rlim_max )
            {
                auto raised = limit;
                raised.rlim_cur = limit.rlim_max;
                if( ::setrlimit( RLIMIT_NOFILE, &raised ) == 0 )
                {
                    limit = raised;
                }
            }
            if( limit.rlim_cur == RLIM_INFINITY )
            {
                return std::numeric_limits< std::size_t >::max();
            }
            // What is open already, and a few to spare (spawning opens
            // /dev/null, the library may open files).
            std::size_t open = 0;
            std::error_code error;
            for( auto entry =
                     std::filesystem::directory_iterator( "/proc/self/fd", error );
                 !error && entry != std::filesystem::directory_iterator();
                 entry.increment( error ) )
            {
                open++;
            }
            const std::size_t used = ( error ? 64 : open ) + 16;
            const auto total = static_cast< std::size_t >( limit.rlim_cur );
            return total > used + 4 ? ( total - used - 4 ) / 2 + 1 : 1;
        }

        /// Starts the child with its output and error into fresh pipes (the
        /// parent's ends close on exec, so no child holds another's pipe).
        /// On failure, leaves the reason in the child's result.
        bool start( const std::string& program,
                    const std::vector< std::string >& arguments,
                    Child& child )
        {
            int out[2];
            int err[2];
            if( ::pipe2( out, O_CLOEXEC ) != 0 )
            {
                child.result.err = std::string{ "cannot create a pipe: " } +
                                   std::strerror( errno ) + "\n";
                return false;
            }
            if( ::pipe2( err, O_CLOEXEC ) != 0 )
            {
                child.result.err = std::string{ "cannot create a pipe: " } +
                                   std::strerror( errno ) + "\n";
                ::close( out[0] );
                ::close( out[1] );
                return false;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init( &actions );
            posix_spawn_file_actions_addopen(
                &actions, 0, "/dev/null", O_RDONLY, 0 );
            posix_spawn_file_actions_adddup2( &actions, out[1], 1 );
            posix_spawn_file_actions_adddup2( &actions, err[1], 2 );
            std::vector< char* > argv;
            argv.push_back( const_cast< char* >( program.c_str() ) );
            for( const auto& argument : arguments )
            {
                argv.push_back( const_cast< char* >( argument.c_str() ) );
            }
            argv.push_back( nullptr );
            const int error = ::posix_spawn( &child.pid,
                                             program.c_str(),
                                             &actions,
                                             nullptr,
                                             argv.data(),
                                             environ );
            posix_spawn_file_actions_destroy( &actions );
            ::close( out[1] );
            ::close( err[1] );
            if( error != 0 )
            {
                ::close( out[0] );
                ::close( err[0] );
                child.result.err = "cannot start " + program + ": " +
                                   std::strerror( error ) + "\n";
                return false;
            }
            child.out_fd = out[0];
            child.err_fd = err[0];
            return true;
        }

        /// Appends what the pipe holds; closes it at its end.
        void drain( int& fd, std::string& into )
        {
            char buffer[65536];
            const auto size = ::read( fd, buffer, sizeof( buffer ) );
            if( size > 0 )
            {
                into.append( buffer, static_cast< std::size_t >( size ) );
            }
            else if( size == 0 || ( errno != EINTR && errno != EAGAIN ) )
            {
                close_fd( fd );
            }
        }

        void wait_for( Child& child )
        {
            int status = 0;
            while( ::waitpid( child.pid, &status, 0 ) < 0 )
            {
                if( errno != EINTR )
                {
                    child.result.err +=
                        std::string{ "cannot wait for the process: " } +
                        std::strerror( errno ) + "\n";
                    return;
                }
            }
            if( WIFEXITED( status ) )
            {
                child.result.exit_status = WEXITSTATUS( status );
            }
            else if( WIFSIGNALED( status ) )
            {
                child.result.signal = WTERMSIG( status );
            }
        }

        /// Waits until some pipe of a running child has data or ends.
        void read_some( std::vector< Child >& running )
        {
            std::vector< pollfd > polled;
            std::vector< std::pair< int*, std::string* > > owners;
            for( auto& child : running )
            {
                for( auto stream :
                     { std::make_pair( &child.out_fd, &child.result.out ),
                       std::make_pair( &child.err_fd, &child.result.err ) } )
                {
                    if( *stream.first >= 0 )
                    {
                        polled.push_back( { *stream.first, POLLIN, 0 } );
                        owners.push_back( stream );
                    }
                }
            }
            if( polled.empty() )
            {
                return;
            }
            if( ::poll( polled.data(), polled.size(), -1 ) < 0 )
            {
                if( errno == EINTR )
                {
                    return;
                }
                throw std::runtime_error(
                    std::string{ "cannot watch the processes: " } +
                    std::strerror( errno ) );
            }
            for( std::size_t i = 0; i < polled.size(); i++ )
            {
                if( polled[i].revents != 0 )
                {
                    drain( *owners[i].first, *owners[i].second );
                }
            }
        }
    } // namespace

    void run_processes(
        const std::string& program,
        const std::vector< std::vector< std::string > >& argument_lists,
        std::size_t parallel,
        const std::function< void( std::size_t, const ProcessResult& ) >& done )
    {
        parallel = std::max< std::size_t >(
            std::min( parallel, descriptor_room() ), 1 );
        std::vector< Child > running;
        std::size_t next = 0;
        while( next < argument_lists.size() || !running.empty() )
        {
            while( running.size() < parallel && next < argument_lists.size() )
            {
                Child child;
                child.index = next++;
                if( start( program, argument_lists[child.index], child ) )
                {
                    running.push_back( std::move( child ) );
                }
                else
                {
                    child.result.exit_status = 127;
                    done( child.index, child.result );
                }
            }
            read_some( running );
            for( auto child = running.begin(); child != running.end(); )
            {
                if( child->out_fd >= 0 || child->err_fd >= 0 )
                {
                    ++child;
                    continue;
                }
                wait_for( *child );
                done( child->index, child->result );
                child = running.erase( child );
            }
        }
    }
} // namespace quarn
