#include "process_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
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

        /// The termination signal this process received while children
        /// ran, or 0.
        volatile std::sig_atomic_t received_signal = 0;
        /// How many were received: each is passed on.
        volatile std::sig_atomic_t nb_received_signals = 0;

        void record_signal( int signal )
        {
            received_signal = signal;
            nb_received_signals = nb_received_signals + 1;
        }

        /// The signals that end a batch, passed on to its children.
        constexpr std::array< int, 3 > ENDING_SIGNALS{ SIGTERM, SIGINT, SIGHUP };

        /// While children run, SIGTERM, SIGINT and SIGHUP (those not
        /// ignored) are recorded, to be passed on to the children, and held
        /// back except while waiting for them, so that none goes unseen.
        class SignalForwarding
        {
        public:
            SignalForwarding()
            {
                received_signal = 0;
                nb_received_signals = 0;
                sigemptyset( &handled_ );
                struct sigaction action{};
                action.sa_handler = record_signal;
                sigemptyset( &action.sa_mask );
                for( std::size_t i = 0; i < ENDING_SIGNALS.size(); i++ )
                {
                    ::sigaction( ENDING_SIGNALS[i], nullptr, &previous_[i] );
                    if( previous_[i].sa_handler != SIG_IGN )
                    {
                        ::sigaction( ENDING_SIGNALS[i], &action, nullptr );
                        sigaddset( &handled_, ENDING_SIGNALS[i] );
                    }
                }
                ::sigprocmask( SIG_BLOCK, &handled_, &waiting_ );
            }

            /// Puts the former handlers and mask back; a signal received then
            /// ends this process as it would have without the children.
            ~SignalForwarding()
            {
                for( std::size_t i = 0; i < ENDING_SIGNALS.size(); i++ )
                {
                    if( sigismember( &handled_, ENDING_SIGNALS[i] ) == 1 )
                    {
                        ::sigaction( ENDING_SIGNALS[i], &previous_[i], nullptr );
                    }
                }
                ::sigprocmask( SIG_SETMASK, &waiting_, nullptr );
                if( received_signal != 0 )
                {
                    ::raise( received_signal );
                }
            }

            SignalForwarding( const SignalForwarding& ) = delete;
            SignalForwarding& operator=( const SignalForwarding& ) = delete;

            /// The mask to wait with (the one before): the signals let in.
            const sigset_t& waiting_mask() const
            {
                return waiting_;
            }

        private:
            std::array< struct sigaction, ENDING_SIGNALS.size() > previous_{};
            sigset_t handled_{};
            sigset_t waiting_{};
        };

        /// Starts the child with its output and error into fresh pipes (the
        /// parent's ends close on exec, so no child holds another's pipe)
        /// and the signal mask `mask`. The child dies with this process,
        /// even by SIGKILL. On failure, leaves the reason in the child's
        /// result.
        bool start( const std::string& program,
                    const std::vector< std::string >& arguments,
                    const sigset_t& mask,
                    Child& child )
        {
            int out[2];
            int err[2];
            // Carries errno from the child when exec fails; closes on exec.
            int report[2];
            if( ::pipe2( out, O_CLOEXEC ) != 0 )
            {
                child.result.err = std::string{ "cannot create a pipe: " } +
                                   std::strerror( errno ) + "\n";
                return false;
            }
            if( ::pipe2( err, O_CLOEXEC ) != 0 || ::pipe2( report, O_CLOEXEC ) != 0 )
            {
                const int error = errno;
                for( const int fd : { out[0], out[1], err[0], err[1] } )
                {
                    ::close( fd );
                }
                child.result.err = std::string{ "cannot create a pipe: " } +
                                   std::strerror( error ) + "\n";
                return false;
            }
            std::vector< char* > argv;
            argv.push_back( const_cast< char* >( program.c_str() ) );
            for( const auto& argument : arguments )
            {
                argv.push_back( const_cast< char* >( argument.c_str() ) );
            }
            argv.push_back( nullptr );
            const auto parent = ::getpid();
            child.pid = ::fork();
            if( child.pid == 0 )
            {
                // Only async-signal-safe calls from here to exec.
                ::prctl( PR_SET_PDEATHSIG, SIGKILL );
                if( ::getppid() != parent )
                {
                    ::_exit( 127 );
                }
                // The signals as the program would have them without the
                // pool: its handler off, the mask from before it.
                for( const auto signal : ENDING_SIGNALS )
                {
                    struct sigaction action{};
                    if( ::sigaction( signal, nullptr, &action ) == 0
                        && action.sa_handler == record_signal )
                    {
                        action.sa_handler = SIG_DFL;
                        ::sigaction( signal, &action, nullptr );
                    }
                }
                ::sigprocmask( SIG_SETMASK, &mask, nullptr );
                const int input = ::open( "/dev/null", O_RDONLY );
                if( input < 0 || ::dup2( input, 0 ) < 0 || ::dup2( out[1], 1 ) < 0
                    || ::dup2( err[1], 2 ) < 0 )
                {
                    const int error = errno;
                    static_cast< void >( ::write( report[1], &error, sizeof( error ) ) );
                    ::_exit( 127 );
                }
                ::execve( program.c_str(), argv.data(), environ );
                const int error = errno;
                static_cast< void >( ::write( report[1], &error, sizeof( error ) ) );
                ::_exit( 127 );
            }
            const int fork_error = errno;
            ::close( out[1] );
            ::close( err[1] );
            ::close( report[1] );
            int error = child.pid < 0 ? fork_error : 0;
            if( child.pid > 0 )
            {
                ssize_t size;
                while( ( size = ::read( report[0], &error, sizeof( error ) ) ) < 0
                       && errno == EINTR )
                {
                }
                if( size == sizeof( error ) )
                {
                    int status = 0;
                    while( ::waitpid( child.pid, &status, 0 ) < 0 && errno == EINTR )
                    {
                    }
                }
                else
                {
                    error = 0;
                }
            }
            ::close( report[0] );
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

        /// Waits until some pipe of a running child has data or ends, or a
        /// signal comes.
        void read_some( std::vector< Child >& running, const sigset_t& waiting )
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
            if( ::ppoll( polled.data(), polled.size(), nullptr, &waiting ) < 0 )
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
        SignalForwarding signals;
        std::vector< Child > running;
        std::size_t next = 0;
        std::sig_atomic_t nb_forwarded = 0;
        while( ( next < argument_lists.size() && received_signal == 0 )
               || !running.empty() )
        {
            // Asked to end: the running children are asked too, and waited
            // for; no other starts.
            if( nb_received_signals != nb_forwarded )
            {
                nb_forwarded = nb_received_signals;
                for( const auto& child : running )
                {
                    ::kill( child.pid, received_signal );
                }
            }
            while( running.size() < parallel && next < argument_lists.size()
                   && received_signal == 0 )
            {
                Child child;
                child.index = next++;
                if( start( program,
                           argument_lists[child.index],
                           signals.waiting_mask(),
                           child ) )
                {
                    running.push_back( std::move( child ) );
                }
                else
                {
                    child.result.exit_status = 127;
                    done( child.index, child.result );
                }
            }
            read_some( running, signals.waiting_mask() );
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
