/*
 * Runs `quarn::run_processes` on real child processes, nearly all of them `/bin/sh`, and checks
 * what its callback receives and how many children run together. Each test builds one argument
 * list per job, passes the lists with a limit on simultaneous jobs, and gathers results through a
 * callback given the job's index and its `ProcessResult`. Conditions that would harm the test
 * runner itself, a lowered descriptor limit and fatal signals, are set up in a separate process
 * whose exit status is then examined. Where the callback cannot tell enough, the shell scripts
 * leave pid files or a log in a temporary folder.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <corvane/testing/temporary_folder.hpp>

#include "process_pool.hpp"

namespace
{
    using quarn::ProcessResult;

    // The program is passed to the pool separately, so the list starts at the first argument and
    // not at the program's name.
    std::vector< std::string > shell( const std::string& script )
    {
        return { "-c", script };
    }

    TEST( ProcessPool, CapturesWhatEachChildWritesAndHowItEnded )
    {
        struct Case
        {
            const char* name;
            std::string script;
            int exit_status;
            int signal;
            std::size_t out_size;
            std::size_t err_size;
        };
        // Sizes count the newline added by `echo`: "out" gives 4 bytes and "error" gives 6. A
        // child ended by a signal is expected to have exit status -1 and the signal's number,
        // while a normal exit has signal 0. `cat` ends with status 0 and no output only if its
        // input is at end of file from the start.
        const std::vector< Case > cases{
            { "status and both streams",
              "echo out; echo error >&2; exit 3",
              3,
              0,
              4,
              6 },
            { "killed", "kill -SEGV $$", -1, SIGSEGV, 0, 0 },
            // More than a pipe holds, on both streams at once.
            { "large output",
              "head -c 1000000 /dev/zero; head -c 700000 /dev/zero >&2",
              0,
              0,
              1000000,
              700000 },
            { "input closed", "cat", 0, 0, 0, 0 },
        };
        std::vector< std::vector< std::string > > lists;
        for( const auto& c : cases )
        {
            lists.push_back( shell( c.script ) );
        }
        // Counting calls per job catches both a job never reported and one reported twice.
        std::vector< int > calls( cases.size(), 0 );
        quarn::run_processes(
            "/bin/sh",
            lists,
            3,
            [&]( std::size_t index, const ProcessResult& result )
            {
                // The index is the job's position in `lists`, whatever order the jobs finish in,
                // so `lists` must keep the order of `cases`.
                const auto& c = cases.at( index );
                SCOPED_TRACE( c.name );
                calls[index]++;
                EXPECT_EQ( result.exit_status, c.exit_status );
                EXPECT_EQ( result.signal, c.signal );
                EXPECT_EQ( result.out.size(), c.out_size );
                EXPECT_EQ( result.err.size(), c.err_size );
            } );
        EXPECT_EQ( calls, std::vector< int >( cases.size(), 1 ) );
    }

    TEST( ProcessPool, AProgramThatCannotStartIsReportedAndTheOthersRun )
    {
        std::vector< std::string > errors( 3 );
        // -2 matches neither the expected 127 nor the -1 of a signalled child, so a job whose
        // callback never ran shows up. With three jobs and a limit of 2, the last one also needs a
        // slot given back by a failed start.
        std::vector< int > statuses( 3, -2 );
        const std::vector< std::vector< std::string > > lists{ {}, {}, {} };
        quarn::run_processes(
            "/no/such/program",
            lists,
            2,
            [&]( std::size_t index, const ProcessResult& result )
            {
                statuses[index] = result.exit_status;
                errors[index] = result.err;
            } );
        EXPECT_EQ( statuses, std::vector< int >( 3, 127 ) );
        EXPECT_NE( errors[0].find( "cannot start /no/such/program" ),
                   std::string::npos );
    }

    // Asked for far more at once than the open-file limit allows pipes
    // for (in a child, whose limit stays its own): the pool runs fewer at
    // a time, and every process runs.
    TEST( ProcessPool, RunsWithinTheOpenFileLimit )
    {
        const auto run_many = []
        {
            rlimit limit{};
            // The hard limit is lowered too, since an unprivileged process could otherwise raise
            // the soft one again. With a pipe for each of two streams, 100 children at once would
            // need at least 200 descriptors here, far above 48.
            limit.rlim_cur = limit.rlim_max = 48;
            if( ::setrlimit( RLIMIT_NOFILE, &limit ) != 0 )
            {
                return false;
            }
            const std::vector< std::vector< std::string > > lists(
                100, shell( "exit 0" ) );
            std::size_t nb_ok = 0;
            quarn::run_processes( "/bin/sh",
                                  lists,
                                  1000,
                                  [&]( std::size_t, const ProcessResult& result )
                                  {
                                      nb_ok += result.exit_status == 0 ? 1 : 0;
                                  } );
            return nb_ok == lists.size();
        };
        // The statement runs in a child process, and `_Exit` turns the result into its status
        // without running exit handlers or static destructors.
        EXPECT_EXIT( std::_Exit( run_many() ? 0 : 1 ),
                     ::testing::ExitedWithCode( 0 ),
                     "" );
    }

    /// Whether the process exists and is not a zombie.
    bool alive( pid_t pid )
    {
        // If the process is gone the file cannot be opened, the string stays empty, and the search
        // below finds nothing, which gives false.
        std::ifstream in( "/proc/" + std::to_string( pid ) + "/stat" );
        std::string stat{ std::istreambuf_iterator< char >( in ),
                          std::istreambuf_iterator< char >() };
        // The state letter follows the command name in parentheses. The name may itself contain ")
        // ", hence the search from the end. In "1234 (sleep) S 1", `end` is 11 and the letter is
        // at 13.
        const auto end = stat.rfind( ") " );
        return end != std::string::npos && stat[end + 2] != 'Z' &&
               stat[end + 2] != 'X';
    }

    // A pool ended by a signal leaves no child running: SIGTERM, SIGINT
    // and SIGHUP are passed on and the children waited for (the pool then
    // ends by the signal), and SIGKILL takes the children with it.
    TEST( ProcessPool, ChildrenEndWithThePool )
    {
        for( const int signal : { SIGTERM, SIGINT, SIGHUP, SIGKILL } )
        {
            SCOPED_TRACE( strsignal( signal ) );
            quarn::test::TemporaryFolder folder;
            std::vector< std::vector< std::string > > lists;
            std::vector< std::string > pid_files;
            for( int i = 0; i < 3; i++ )
            {
                pid_files.push_back(
                    ( folder.path() / std::to_string( i ) ).string() );
                // The pid is written under another name and then renamed, so a file seen under its
                // final name is already complete. `exec` puts `sleep` in the shell's place with
                // the same pid, so the recorded number is that of the process that must end.
                lists.push_back( shell( "echo $$ > '" + pid_files.back() +
                                        ".part'; mv '" + pid_files.back() +
                                        ".part' '" + pid_files.back() +
                                        "'; exec sleep 60" ) );
            }
            const auto pool = ::fork();
            ASSERT_GE( pool, 0 );
            if( pool == 0 )
            {
                // The limit must equal the number of jobs: with fewer slots, the last pid file
                // would not appear until a `sleep` ended.
                quarn::run_processes(
                    "/bin/sh", lists, 3, []( std::size_t, const ProcessResult& ) {} );
                // Reached only if the pool returns instead of dying by the signal, which fails the
                // `WIFSIGNALED` check. It also keeps the forked copy from going on with the tests
                // or destroying `folder`.
                std::_Exit( 0 );
            }
            std::vector< pid_t > children;
            // One deadline covers both the wait for the pid files and the wait for the children to
            // end, and is renewed for each signal.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::seconds( 60 );
            for( const auto& file : pid_files )
            {
                while( !std::ifstream( file ) &&
                       std::chrono::steady_clock::now() < deadline )
                {
                    std::this_thread::sleep_for( std::chrono::milliseconds( 10 ) );
                }
                // Stays 0 if the file never appeared, which the `ASSERT_GT` below rejects. That
                // matters because `kill` with pid 0 would signal the test's own process group.
                pid_t pid = 0;
                std::ifstream( file ) >> pid;
                children.push_back( pid );
            }
            ASSERT_EQ( ::kill( pool, signal ), 0 );
            int status = 0;
            ASSERT_EQ( ::waitpid( pool, &status, 0 ), pool );
            EXPECT_TRUE( WIFSIGNALED( status ) && WTERMSIG( status ) == signal )
                << status;
            for( const auto child : children )
            {
                ASSERT_GT( child, 0 );
                // These are children of the pool, not of this process, so `waitpid` cannot be used
                // on them and their state is polled. After SIGKILL the pool had no chance to wait
                // for them, so they may outlast it briefly.
                while( alive( child ) && std::chrono::steady_clock::now() < deadline )
                {
                    std::this_thread::sleep_for( std::chrono::milliseconds( 10 ) );
                }
                EXPECT_FALSE( alive( child ) ) << "child " << child;
                if( alive( child ) )
                {
                    ::kill( child, SIGKILL );
                }
            }
        }
    }

    // Each job records its start and end in a shared log: never more than
    // the limit run at once.
    TEST( ProcessPool, NeverRunsMoreThanTheLimit )
    {
        quarn::test::TemporaryFolder folder;
        const auto log = ( folder.path() / "log" ).string();
        std::vector< std::vector< std::string > > lists;
        for( int i = 0; i < 8; i++ )
        {
            // `>>` appends, so jobs running together do not overwrite each other's lines. Both
            // lines are written while the job is alive, so the overlap read from the log never
            // exceeds the real one.
            lists.push_back( shell( "echo start >> '" + log +
                                    "'; sleep 0.05; echo end >> '" + log +
                                    "'" ) );
        }
        std::size_t nb_done = 0;
        quarn::run_processes( "/bin/sh",
                              lists,
                              2,
                              [&]( std::size_t, const ProcessResult& result )
                              {
                                  EXPECT_EQ( result.exit_status, 0 )
                                      << result.err;
                                  nb_done++;
                              } );
        EXPECT_EQ( nb_done, lists.size() );
        std::ifstream in( log );
        int running = 0;
        int most = 0;
        // Replays the log as a running count. For start, start, end, start, end, end it goes 1, 2,
        // 1, 2, 1, 0, and `most` is 2.
        for( std::string line; std::getline( in, line ); )
        {
            running += line == "start" ? 1 : -1;
            most = std::max( most, running );
        }
        EXPECT_EQ( running, 0 );
        EXPECT_LE( most, 2 );
        // An empty log would pass the two checks above with zeros. Reaching the limit is not
        // required, as a busy machine may run the jobs one by one.
        EXPECT_GE( most, 1 );
    }
} // namespace
