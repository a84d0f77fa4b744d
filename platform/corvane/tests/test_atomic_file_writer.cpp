/*
 * Checks that AtomicFileWriter shows a target file either as it was or completely written. Each
 * test works in a fresh temporary folder, writes through the writer, and then compares the file
 * contents and the list of folder entries with what a commit, an abandoned write or an error
 * should leave. The parameterised tests run for both kinds of temporary file. The last one forks a
 * child, waits on a pipe until it is writing, kills it, and looks at the folder afterwards.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <corvane/basic/atomic_file_writer.hpp>
#include <corvane/testing/failure.hpp>
#include <corvane/testing/temporary_folder.hpp>

namespace quarn
{
    namespace
    {
        namespace fs = std::filesystem;
        using Temporary = AtomicFileWriter::Temporary;

        // The writer puts this text in front of its error messages, so the expected strings below
        // start with it.
        constexpr const char* CONTEXT = "[test]";

        class AtomicWrite : public ::testing::TestWithParam< Temporary >
        {
        protected:
            std::string path( const std::string& name ) const
            {
                return ( folder_ / name ).string();
            }

            // Sorted because directory iteration has no specified order. Only the top level is
            // listed, so a temporary file left beside a target there shows up as an extra name.
            std::vector< std::string > entries() const
            {
                std::vector< std::string > names;
                for( const auto& entry : fs::directory_iterator( folder_ ) )
                {
                    names.push_back( entry.path().filename().string() );
                }
                std::sort( names.begin(), names.end() );
                return names;
            }

            // A file that cannot be opened reads as an empty string, so a missing target fails a
            // comparison with any non-empty text.
            static std::string content( const std::string& file )
            {
                std::ifstream in( file, std::ios::binary );
                return { std::istreambuf_iterator< char >( in ),
                    std::istreambuf_iterator< char >() };
            }


            // Must stay declared before folder_, which is initialised from it: members are built
            // in declaration order.
            test::TemporaryFolder temporary_;
            fs::path folder_{ temporary_.path() };
        };

        TEST_P( AtomicWrite, writes_whole_files_and_replaces_existing_ones )
        {
            const auto file = path( "out.txt" );
            {
                AtomicFileWriter out{ file, CONTEXT, GetParam() };
                out.write( "first" );
                out.commit();
            }
            EXPECT_EQ( content( file ), "first" );

            // Small and large pieces (past the buffer) over an existing file.
            std::string large( 3 << 20, 'x' );
            // Marks the 3 MiB of 'x' with changing letters, so that a misplaced piece shows:
            // offset 0 gets 'a', 4097 gets 'p' (4097 % 26 = 15) and 8194 gets 'e' (8194 % 26 = 4).
            for( std::size_t i = 0; i < large.size(); i += 4097 )
            {
                large[i] = static_cast< char >( 'a' + i % 26 );
            }
            {
                AtomicFileWriter out{ file, CONTEXT, GetParam() };
                out.write( "head " );
                out.write( large.data(), large.size() );
                out.write( " tail" );
                // Before the commit the target is as it was, and an
                // unnamed temporary file does not even show.
                EXPECT_EQ( content( file ), "first" );
                // One entry is out.txt alone, two are out.txt and the named temporary file. The
                // writer is asked rather than GetParam(), because unnamed_when_supported does not
                // promise an unnamed file.
                EXPECT_EQ( entries().size(), out.is_unnamed() ? 1u : 2u );
                out.commit();
            }
            EXPECT_EQ( content( file ), "head " + large + " tail" );

            // A relative path names a file of the working folder.
            const auto previous = fs::current_path();
            // The working folder belongs to the whole process, so it is changed just around this
            // writer, commit included, and put back before the fixture removes the folder.
            fs::current_path( folder_ );
            {
                AtomicFileWriter out{ "relative.txt", CONTEXT, GetParam() };
                out.write( "here" );
                out.commit();
            }
            fs::current_path( previous );
            EXPECT_EQ( content( path( "relative.txt" ) ), "here" );
            // The exact list also proves that the three commits left no temporary file behind.
            EXPECT_EQ( entries(),
                ( std::vector< std::string >{ "out.txt", "relative.txt" } ) );
        }

        TEST_P( AtomicWrite, links_are_written_through_and_modes_kept )
        {
            const auto write = [&]( const std::string& file, const char* text ) {
                AtomicFileWriter out{ file, CONTEXT, GetParam() };
                out.write( text );
                out.commit();
            };
            // fs::status follows links, so this gives the permissions of the file at the end of a
            // chain.
            const auto mode = []( const std::string& file ) {
                return fs::status( file ).permissions() & fs::perms::mask;
            };
            fs::create_directory( path( "data" ) );
            const auto real = path( "data/real.txt" );
            std::ofstream( real ) << "before";
            // Mode 0600 differs from the 0644 that a usual umask of 022 gives a new file, so a
            // replacement that did not take over the mode would be noticed.
            fs::permissions( real, fs::perms::owner_read | fs::perms::owner_write );
            // A chain of links, relative and absolute, and a dangling one.
            fs::create_symlink( "data/real.txt", path( "link.txt" ) );
            fs::create_symlink( path( "link.txt" ), path( "chain.txt" ) );
            // A relative link target is resolved from the folder holding the link, so this one
            // means data/created.txt, which does not exist yet.
            fs::create_symlink( "created.txt", path( "data/dangling.txt" ) );
            fs::create_hard_link( real, path( "hard.txt" ) );

            // Resolves in two steps: chain.txt to link.txt, then to data/real.txt. The links must
            // survive, so the replacement has to happen at the final path and not at the name
            // given.
            write( path( "chain.txt" ), "through the links" );
            EXPECT_EQ( content( real ), "through the links" );
            EXPECT_TRUE( fs::is_symlink( path( "chain.txt" ) ) );
            EXPECT_TRUE( fs::is_symlink( path( "link.txt" ) ) );
            EXPECT_EQ( mode( real ), fs::perms::owner_read | fs::perms::owner_write );
            // A replaced file is a new one: the other hard link keeps the
            // former content.
            EXPECT_EQ( content( path( "hard.txt" ) ), "before" );

            write( path( "data/dangling.txt" ), "made" );
            EXPECT_TRUE( fs::is_symlink( path( "data/dangling.txt" ) ) );
            EXPECT_EQ( content( path( "data/created.txt" ) ), "made" );

            // Mode 0740 has an execute bit, which ordinary file creation does not set, and differs
            // from the earlier 0600, so it can only come from the file being replaced.
            fs::permissions( real, fs::perms::owner_all | fs::perms::group_read );
            write( real, "again" );
            EXPECT_EQ( mode( real ), fs::perms::owner_all | fs::perms::group_read );
        }

        TEST_P( AtomicWrite, failures_name_the_step_and_leave_nothing )
        {
            const auto kept = path( "kept.txt" );
            std::ofstream( kept ) << "before";
            fs::create_directory( path( "folder.txt" ) );

            // Abandoned without commit: the target keeps its content.
            {
                AtomicFileWriter out{ kept, CONTEXT, GetParam() };
                out.write( "never seen" );
            }
            EXPECT_EQ( content( kept ), "before" );

            const auto missing = path( "missing/out.txt" );
            // Construction alone must fail here, before anything is written, and the message must
            // name the target and not a temporary file.
            EXPECT_EQ( test::failure( [&] {
                AtomicFileWriter out{ missing, CONTEXT, GetParam() };
            } ),
                "[test] cannot create \"" + missing
                    + "\": No such file or directory" );
            const auto folder = path( "folder.txt" );
            // All the steps are inside the call, so the test fixes the message but not which step
            // throws.
            EXPECT_EQ( test::failure( [&] {
                AtomicFileWriter out{ folder, CONTEXT, GetParam() };
                out.write( "data" );
                out.commit();
            } ),
                "[test] cannot replace \"" + folder + "\": Is a directory" );

            // A write refused by the system (here a file size limit, as a
            // full disk would): in a child, whose limits stay its own.
            const auto big = path( "big.txt" );
            const auto write_past_the_limit = [&] {
                // By default SIGXFSZ kills the process that exceeds the limit. Once ignored, the
                // system call fails with EFBIG instead, which is the "File too large" expected
                // below.
                std::signal( SIGXFSZ, SIG_IGN );
                rlimit limit;
                // The limit is 1048576 bytes, so the first block of that size just fits and the
                // second goes past it. The commit is inside the call too, in case buffering delays
                // the error until then.
                limit.rlim_cur = limit.rlim_max = 1 << 20;
                if( ::setrlimit( RLIMIT_FSIZE, &limit ) != 0 )
                {
                    return false;
                }
                const auto message = test::failure( [&] {
                    AtomicFileWriter out{ big, CONTEXT, GetParam() };
                    const std::string block( 1 << 20, 'b' );
                    out.write( block.data(), block.size() );
                    out.write( block.data(), block.size() );
                    out.commit();
                } );
                return message
                       == "[test] cannot write \"" + big + "\": File too large";
            };
            // EXPECT_EXIT runs this in a child process, and the comparison comes back as the exit
            // code: 0 for the expected message, 1 for another one or when the limit could not be
            // set. The writer is already destroyed by then, since the exception unwound it inside
            // failure().
            EXPECT_EXIT( std::_Exit( write_past_the_limit() ? 0 : 1 ),
                ::testing::ExitedWithCode( 0 ), "" );

            // Neither big.txt nor any temporary file may remain from the four failed or abandoned
            // writes.
            EXPECT_EQ( entries(),
                ( std::vector< std::string >{ "folder.txt", "kept.txt" } ) );
            EXPECT_EQ( content( kept ), "before" );
        }

        INSTANTIATE_TEST_SUITE_P( EachTemporary,
            AtomicWrite,
            ::testing::Values( Temporary::unnamed_when_supported, Temporary::named ),
            []( const ::testing::TestParamInfo< Temporary >& info ) {
                return info.param == Temporary::named ? "named" : "unnamed";
            } );

        // Reuses the folder helpers outside the parameterised runs. A TEST_F has no parameter
        // value, so the writers here are built without the third argument.
        class AtomicWriteKill : public AtomicWrite
        {
        };

        TEST_F( AtomicWriteKill, a_writer_killed_mid_write_leaves_nothing_behind )
        {
            const auto file = path( "mesh.bin" );
            std::ofstream( file ) << "previous content";
            {
                // SIGKILL lets no destructor run, so a named temporary file would stay behind and
                // the test makes sense only with unnamed ones. The probe is never committed and
                // goes at the end of this block, before the fork.
                AtomicFileWriter probe{ path( "probe" ), CONTEXT };
                if( !probe.is_unnamed() )
                {
                    GTEST_SKIP() << "no unnamed temporary files on this file system";
                }
            }
            int ready[2];
            ASSERT_EQ( ::pipe( ready ), 0 );
            const auto child = ::fork();
            ASSERT_GE( child, 0 );
            if( child == 0 )
            {
                // Writes a large file that never ends; says when 16 MB are
                // out of the buffer and in the file.
                ::close( ready[0] );
                AtomicFileWriter out{ file, CONTEXT };
                const std::string block( 1 << 20, 'm' );
                // The loop has no exit towards a commit: the child ends by the parent's signal, or
                // with code 2 if it cannot report.
                for( int written = 1;; written++ )
                {
                    out.write( block.data(), block.size() );
                    if( written == 16 && ::write( ready[1], "w", 1 ) != 1 )
                    {
                        std::_Exit( 2 );
                    }
                }
            }
            ::close( ready[1] );
            char signal = 0;
            // Blocks until the child reports or dies. The parent has closed its own write end, so
            // a dead child gives end of file (0) instead of an endless wait.
            const auto got = ::read( ready[0], &signal, 1 );
            ::close( ready[0] );
            ::kill( child, SIGKILL );
            int status = 0;
            // Reaps the child before the checks on got and status, so that a failed assertion
            // leaves no endless writer running.
            ASSERT_EQ( ::waitpid( child, &status, 0 ), child );
            ASSERT_EQ( got, 1 ) << "the child did not start writing";
            // Confirms that the signal ended the child, and not an early exit of its own, so the
            // folder really shows an interrupted write.
            ASSERT_TRUE( WIFSIGNALED( status ) && WTERMSIG( status ) == SIGKILL );
            EXPECT_EQ( entries(), std::vector< std::string >{ "mesh.bin" } );
            EXPECT_EQ( content( file ), "previous content" );
        }
    } // namespace
} // namespace quarn
