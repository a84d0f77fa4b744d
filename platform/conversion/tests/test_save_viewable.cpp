/*
 * Saves small objects into a temporary folder and checks the returned path, the files left behind,
 * the wording of failures and the way odd names are written. Each fixture test starts from a
 * one-point set and a folder of its own, calls a save_viewable function, then compares the result
 * with an exact listing, message or piece of the written file. Because whole messages are
 * compared, any change of wording in the writers shows up here. The last test uses no fixture: it
 * only concerns the initialization of the library.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <corvane/testing/failure.hpp>
#include <corvane/testing/temporary_folder.hpp>

#include <corvane/mesh/point_set.hpp>
#include <corvane/model/section.hpp>
#include <quarn/conversion/save_viewable.hpp>

namespace quarn
{
    namespace
    {
        namespace fs = std::filesystem;

        class SaveViewable : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                PointSetBuilder< 3 >::create( points_ )->create_point(
                    Point< 3 >{ { 1, 2, 3 } } );
            }
            // Runs before the fixture's members are destroyed, so the folder has its permissions
            // back by the time temporary_ goes away.
            void TearDown() override
            {
                // A test may have made the folder unwritable.
                ::chmod( folder_.c_str(), 0700 );
            }


            // Lists folders as well as files, with paths relative to folder_: a file
            // "model/Corner_0.vtp" gives both "model" and "model/Corner_0.vtp".
            std::vector< std::string > files() const
            {
                std::vector< std::string > names;
                for( const auto& entry : fs::recursive_directory_iterator( folder_ ) )
                {
                    names.push_back( entry.path().lexically_relative( folder_ ).string() );
                }
                // Directory iteration has no defined order, so the names are sorted to be
                // comparable with a fixed list.
                std::sort( names.begin(), names.end() );
                return names;
            }

            // Must stay declared before folder_, whose initializer reads its path: members are
            // initialized in the order of their declaration.
            test::TemporaryFolder temporary_;
            std::string folder_{ temporary_.path().string() };
            PointSet< 3 > points_;
        };

        TEST_F( SaveViewable, ReturnsThePrefixWithTheExtension )
        {
            const auto prefix = folder_ + "/points";
            EXPECT_EQ( save_viewable_point_set( points_, prefix ), prefix + ".vtp" );
            // Written again over itself: replaced whole, no leftovers.
            EXPECT_EQ( save_viewable_point_set( points_, prefix ), prefix + ".vtp" );
            EXPECT_EQ( files(), std::vector< std::string >{ "points.vtp" } );
        }

        TEST_F( SaveViewable, FailuresNameThePathAndTheReason )
        {
            // These two block the way of later saves: a plain file where a model needs its folder,
            // and a folder where a point set needs its file. The unnamed stream is closed at the
            // end of the statement, so "taken" is complete before anything is saved.
            std::ofstream( folder_ + "/taken" ) << "a file";
            fs::create_directory( folder_ + "/busy.vtp" );
            const struct
            {
                const char* name;
                // The NUL case passes the length 7 explicitly, since a string built from the bare
                // literal would end after "abc". Its message shows only the part before the NUL.
                std::string prefix;
                std::string message;
            } cases[] = {
                { "missing folder", folder_ + "/missing/points",
                    "[save_viewable_point_set] cannot create \"" + folder_
                        + "/missing/points.vtp\": No such file or directory" },
                { "target is a folder", folder_ + "/busy",
                    "[save_viewable_point_set] cannot replace \"" + folder_
                        + "/busy.vtp\": Is a directory" },
                { "empty prefix", "",
                    "[save_viewable_point_set] the prefix is empty: no file "
                    "name to write" },
                { "prefix naming a folder", folder_ + "/",
                    "[save_viewable_point_set] the prefix \"" + folder_
                        + "/\" names a folder, not a file" },
                { "NUL inside the prefix", std::string( "abc\0def", 7 ),
                    "[save_viewable_point_set] the prefix \"abc\" holds a NUL "
                    "character" },
            };
            for( const auto& test : cases )
            {
                SCOPED_TRACE( test.name );
                EXPECT_EQ( test::failure( [&] {
                    save_viewable_point_set( points_, test.prefix );
                } ),
                    test.message );
            }

            // The parent "missing" does not exist either: only the last folder of the prefix is
            // created, not the whole chain.
            Section section;
            section.add_corner( "c", PointSet< 2 >{} );
            EXPECT_EQ( test::failure( [&] {
                save_viewable_section( section, folder_ + "/missing/model" );
            } ),
                "[save_viewable_section] cannot create the folder \"" + folder_
                    + "/missing/model\": No such file or directory" );
            // An existing plain file is refused, unlike an existing folder, which
            // ModelFilesGoInAFolderNamedAfterThePrefix expects to be reused.
            EXPECT_EQ( test::failure( [&] {
                save_viewable_section( section, folder_ + "/taken" );
            } ),
                "[save_viewable_section] cannot create the folder \"" + folder_
                    + "/taken\": File exists" );
            // Nothing half-written was left behind.
            EXPECT_EQ( files(),
                ( std::vector< std::string >{ "busy.vtp", "taken" } ) );
        }

        TEST_F( SaveViewable, NamesOfAnyBytesMakeWellFormedFiles )
        {
            // Markup is escaped, line ends and tabs kept as character
            // references; what XML cannot hold is replaced: bytes that are
            // not UTF-8 and U+FFFF by U+FFFD, control characters by '?'.
            const std::string replacement = "\xEF\xBF\xBD";
            // Replacement goes byte by byte for malformed input: the three bytes ED A0 80 give
            // three U+FFFD. EF BF BF is well-formed UTF-8 for one character, U+FFFF, and gives
            // just one. The last name needs its length, 9, to keep the NUL and what follows it.
            const struct
            {
                std::string name;
                std::string written;
            } cases[] = {
                { "a&b<\"c\">", "a&amp;b&lt;&quot;c&quot;&gt;" },
                { "tab\tnew\nline\r", "tab&#9;new&#10;line&#13;" },
                { "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80" },
                { "bad\xFF\xC3", "bad" + replacement + replacement },
                { "overlong\xC0\xAF", "overlong" + replacement + replacement },
                { "surrogate\xED\xA0\x80",
                    "surrogate" + replacement + replacement + replacement },
                { "nonchar\xEF\xBF\xBF", "nonchar" + replacement },
                { std::string( "nul\0bell\x07", 9 ), "nul?bell?" },
            };
            // All the names go on the same point set, so a single saved file covers every case.
            for( const auto& test : cases )
            {
                points_.vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >(
                        test.name, 0 );
            }
            const auto file = save_viewable_point_set( points_, folder_ + "/names" );
            std::ifstream in( file, std::ios::binary );
            const std::string content{ std::istreambuf_iterator< char >( in ),
                std::istreambuf_iterator< char >() };
            for( const auto& test : cases )
            {
                SCOPED_TRACE( test.written );
                // The text around the name pins both of its ends: a name cut short, or followed by
                // stray characters, would not match.
                EXPECT_NE( content.find( "Name=\"" + test.written + "\" format=" ),
                    std::string::npos );
            }

            // A model's folder is named in its .vtm: a name that XML cannot
            // hold as it is is refused, a tab is referred to as &#9;.
            Section section;
            section.add_corner( "c", PointSet< 2 >{} );
            EXPECT_EQ( test::failure( [&] {
                save_viewable_section( section, folder_ + "/bad\xFF" );
            } ),
                "[save_viewable_section] the prefix \"" + folder_ + "/bad"
                    + replacement
                    + "\" ends in a name that a .vtm file cannot refer to (not "
                      "UTF-8, or a control character)" );
            // The tab stays as it is in the folder's name on disk; only the reference inside the
            // .vtm is escaped. That reference is relative to the .vtm, without folder_.
            const auto vtm = save_viewable_section( section, folder_ + "/tab\tname" );
            std::ifstream model( vtm, std::ios::binary );
            const std::string multiblock{ std::istreambuf_iterator< char >( model ),
                std::istreambuf_iterator< char >() };
            EXPECT_NE( multiblock.find( "file=\"tab&#9;name/Corner_0.vtp\"" ),
                std::string::npos ) << multiblock;
        }

        TEST_F( SaveViewable, NoPermission )
        {
            // In a child process: root gives up its rights there (to
            // "nobody", who may not enter the folder); others lose the
            // folder's write permission.
            const auto expected = "[save_viewable_point_set] cannot create \""
                                  + folder_ + "/points.vtp\": Permission denied";
            // Giving up root affects the child alone, but chmod changes the real folder, which is
            // why TearDown restores it. The child exits with 0 if the message matches, 1 if it
            // differs and 2 if the rights could not be dropped. _Exit skips destructors and exit
            // handlers, which are left to the parent.
            EXPECT_EXIT(
                {
                    if( ::geteuid() == 0 ? ::setuid( 65534 ) != 0
                                         : ::chmod( folder_.c_str(), 0500 ) != 0 )
                    {
                        std::_Exit( 2 );
                    }
                    const auto message = test::failure( [&] {
                        save_viewable_point_set( points_, folder_ + "/points" );
                    } );
                    std::_Exit( message == expected ? 0 : 1 );
                },
                ::testing::ExitedWithCode( 0 ), "" );
        }

        TEST_F( SaveViewable, ModelFilesGoInAFolderNamedAfterThePrefix )
        {
            Section section;
            section.add_corner( "c", PointSet< 2 >{} );
            section.add_line( "l", EdgedCurve< 2 >{} );
            const auto prefix = folder_ + "/model";
            EXPECT_EQ( save_viewable_section( section, prefix ), prefix + ".vtm" );
            // An existing folder is reused.
            EXPECT_EQ( save_viewable_section( section, prefix ), prefix + ".vtm" );
            // Component files are numbered from 0 within their kind, and even empty components get
            // one. "model.vtm" sorts before "model/..." because '.' comes before '/' in ASCII.
            EXPECT_EQ( files(),
                ( std::vector< std::string >{ "model", "model.vtm",
                    "model/Corner_0.vtp", "model/Line_0.vtp" } ) );
        }

        TEST( ZentrimConversion, InitializesOnceWhateverTheCalls )
        {
            // The second call must do no harm. The name checked below is the one that initialize()
            // passes to call_initialize.
            ZentrimConversion::initialize();
            ZentrimConversion::initialize();
            EXPECT_TRUE( Library::is_initialized( "ZentrimConversion" ) );
        }
    } // namespace
} // namespace quarn
