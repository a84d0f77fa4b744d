// Writes the manual page and the bash completion of quarn-simplify from its
// option table, so that neither can drift from the parser and --help.
//
//   quarn_simplify_docs man FILE
//   quarn_simplify_docs bash FILE

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "command_line.hpp"

namespace
{
    using quarn::OptionInfo;
    using quarn::ValueCompletion;

    /// Text for roff: backslashes, hyphens (minus signs, so that options
    /// copy as typed) and a leading dot or quote escaped.
    std::string roff( const std::string& text )
    {
        // The text is copied one character at a time into a new string, so the backslashes added
        // here are not escaped a second time: "-o" becomes "\-o" and "a\b" becomes "a\eb".
        std::string out;
        for( const char c : text )
        {
            if( c == '\\' )
            {
                out += "\\e";
            }
            else if( c == '-' )
            {
                out += "\\-";
            }
            else
            {
                out += c;
            }
        }
        // roff takes a line that starts with a dot or an apostrophe as a request and would not
        // print it. The zero-width \& in front makes it plain text: ".obj" becomes "\&.obj". Just
        // the start of the string is looked at, so text of several lines has to be split first, as
        // man_page() does with the description.
        if( !out.empty() && ( out.front() == '.' || out.front() == '\'' ) )
        {
            out.insert( 0, "\\&" );
        }
        return out;
    }

    // The tag of one option: its flags in bold, joined by commas, then the value's name in
    // italics. Flags "-x" and "--extra" with the value name "DIR" give "\fB\-x\fR, \fB\-\-extra\fR
    // \fIDIR\fR". The font escapes are added after roff() has run, which would otherwise turn
    // their backslashes into printed ones.
    std::string option_heading( const OptionInfo& option )
    {
        std::string heading;
        for( const auto& flag : option.flags )
        {
            heading += ( heading.empty() ? "" : ", " ) + ( "\\fB" + roff( flag ) + "\\fR" );
        }
        // Tested before the value name, because an optional value has a name to show as well. It
        // is attached with '=', so the heading ends in "[=\fIDIR\fR]" and not in a space and the
        // name.
        if( option.optional_value )
        {
            heading += "[=\\fI" + roff( option.value_name ) + "\\fR]";
        }
        else if( !option.value_name.empty() )
        {
            heading += " \\fI" + roff( option.value_name ) + "\\fR";
        }
        return heading;
    }

    // Text from the option table and the shared constants goes through roff(). The literals here
    // are escaped by hand already and must not go through it too.
    std::string man_page()
    {
        std::ostringstream out;
        out << ".TH QUARN\\-SIMPLIFY 1 \"\" \"" << roff( quarn::tool_version() )
            << "\" \"User Commands\"\n"
            << ".SH NAME\n"
            << "quarn\\-simplify \\- simplify triangulated surfaces by edge collapse\n"
            << ".SH SYNOPSIS\n"
            << ".B quarn\\-simplify\n.I INPUT\n[\\fIOPTION\\fR]...\n.br\n"
            << ".B quarn\\-simplify\n.IR INPUT ...\n.B \\-\\-output\\-dir\n.I DIR\n"
               "[\\fIOPTION\\fR]...\n"
            << ".SH DESCRIPTION\n";
        // Each line of the description becomes a paragraph of its own.
        std::istringstream description( quarn::tool_description() );
        for( std::string paragraph; std::getline( description, paragraph ); )
        {
            out << ".PP\n" << roff( paragraph ) << "\n";
        }
        // -h and --help are written by hand here, and bash_completion() adds them by hand too, so
        // a change to them has to be made in both places.
        out << ".SH OPTIONS\n"
            << ".TP\n\\fIINPUT\\fR\n"
            << "mesh file(s) to simplify: .obj, .off, .stl, .ply or .cv_tsf3d; "
               "several need \\fB\\-\\-output\\-dir\\fR\n"
            << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nprint the options and exit\n";
        // .TP takes the next line as the tag and the text after it as the indented body, so
        // heading and help stand on separate lines.
        for( const auto& option : quarn::tool_options() )
        {
            out << ".TP\n" << option_heading( option ) << "\n" << roff( option.help ) << "\n";
        }
        // The statuses and examples are fixed text, not derived from the table, so a change in the
        // tool's behaviour has to be repeated here. Between .nf and .fi roff keeps the line
        // breaks, which leaves each command on its own line.
        out << ".SH EXIT STATUS\n"
            << ".TP\n0\nsimplified (warnings, such as diagnostics that could not be "
               "written, go to standard error and leave the status 0)\n"
            << ".TP\n1\nan input could not be read or an output could not be written "
               "(with \\fB\\-\\-output\\-dir\\fR: some file failed; the others are "
               "done)\n"
            << ".TP\n2\nwrong usage: an unknown option, a value that makes no sense, "
               "or a plan that would overwrite an input; nothing was done\n"
            << ".SH FILES\n"
            << ".TP\n" << roff( quarn::trace_file_name ) << "\n"
            << "with \\fB\\-\\-diagnostics\\fR: the cost trace, one block appended "
               "per run\n"
            << ".TP\n" << roff( quarn::snapshot_file_name ) << "\n"
            << "with \\fB\\-\\-diagnostics\\fR: the result in the native format\n"
            << ".SH EXAMPLES\n"
            << ".nf\n"
            << "quarn\\-simplify mesh.ply \\-o small.ply \\-\\-ratio 0.1\n"
            << "quarn\\-simplify scan.obj \\-o scan\\-1mm.obj \\-\\-max\\-error 0.001 "
               "\\-\\-json\n"
            << "quarn\\-simplify meshes/* \\-\\-output\\-dir out \\-j 4 \\-\\-target "
               "5000 \\-\\-json > results.jsonl\n"
            << ".fi\n";
        return out.str();
    }

    // Joins the words with single spaces for compgen -W, which splits its list at white space; an
    // empty list gives an empty string.
    std::string words( const std::vector< std::string >& list )
    {
        std::string text;
        for( const auto& word : list )
        {
            text += ( text.empty() ? "" : " " ) + word;
        }
        return text;
    }

    std::string bash_completion()
    {
        std::vector< std::string > all{ "-h", "--help" };
        std::string value_cases;
        for( const auto& option : quarn::tool_options() )
        {
            // Done before the skip below, so that flags without a separate value are still offered
            // by name.
            all.insert( all.end(), option.flags.begin(), option.flags.end() );
            // After such a flag the next word is not its value, so no case is written and the word
            // is completed like one in any other place.
            if( option.value_name.empty() || option.optional_value )
            {
                continue;
            }
            std::string patterns;
            // The flags become one shell pattern, such as "-x|--extra", so each spelling leads to
            // the same case.
            for( const auto& flag : option.flags )
            {
                patterns += ( patterns.empty() ? "" : "|" ) + flag;
            }
            value_cases += "        " + patterns + ")\n            ";
            switch( option.completion )
            {
            case ValueCompletion::choice:
                value_cases += "COMPREPLY=( $(compgen -W \"" + words( option.choices )
                               + "\" -- \"$cur\") )";
                break;
            case ValueCompletion::folder:
                value_cases += "COMPREPLY=( $(compgen -d -- \"$cur\") )";
                break;
            case ValueCompletion::mesh_file:
                value_cases += "_quarn_simplify_meshes";
                break;
            case ValueCompletion::file:
                value_cases += "COMPREPLY=( $(compgen -f -- \"$cur\") )";
                break;
            case ValueCompletion::none:
                // A case needs a command, and ':' does nothing: COMPREPLY stays empty, and the
                // return that follows keeps flags and meshes from being offered as the value.
                value_cases += ":";
                break;
            }
            value_cases += "\n            return ;;\n";
        }
        std::string optional_cases;
        for( const auto& option : quarn::tool_options() )
        {
            // Bash hands over "--diagnostics=ou" as "--diagnostics", "=" and "ou", so the test is
            // for '=' in $prev and the flag in $before. Just the last flag in the table's list is
            // matched.
            if( option.optional_value )
            {
                optional_cases += "    if [[ $prev == = && $before == " + option.flags.back()
                                  + " ]]; then\n        COMPREPLY=( $(compgen -d -- \"$cur\") )\n"
                                    "        return\n    fi\n";
            }
        }
        // The order inside the script matters. COMPREPLY is emptied first, because the mesh helper
        // appends to it. The shift for a bare '=' precedes the optional cases: with
        // "--diagnostics=" just typed, it makes before "--diagnostics", prev "=" and cur empty.
        // The helper reads cur from its caller, splits at newlines so that names with spaces stay
        // whole, compares in lower case so that "A.PLY" matches, and keeps folders so that the
        // user can descend into them.
        std::ostringstream out;
        out << "# bash completion for quarn-simplify (" << quarn::tool_version()
            << "), written from its option table\n\n"
            << "_quarn_simplify_meshes()\n{\n"
            << "    local IFS=$'\\n' file\n"
            << "    for file in $(compgen -f -- \"$cur\"); do\n"
            << "        case ${file,,} in\n"
            << "            *.obj|*.off|*.stl|*.ply|*.cv_tsf3d) COMPREPLY+=( \"$file\" ) ;;\n"
            << "            *) [[ -d $file ]] && COMPREPLY+=( \"$file\" ) ;;\n"
            << "        esac\n"
            << "    done\n}\n\n"
            << "_quarn_simplify()\n{\n"
            << "    local cur=${COMP_WORDS[COMP_CWORD]} prev= before=\n"
            << "    (( COMP_CWORD >= 1 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
            << "    (( COMP_CWORD >= 2 )) && before=${COMP_WORDS[COMP_CWORD-2]}\n"
            << "    COMPREPLY=()\n"
            << "    # '=' splits words: --diagnostics=DIR arrives as three.\n"
            << "    if [[ $cur == = ]]; then\n"
            << "        before=$prev prev=$cur cur=\n"
            << "    fi\n"
            << optional_cases
            << "    case $prev in\n"
            << value_cases
            << "    esac\n"
            << "    if [[ $cur == -* ]]; then\n"
            << "        COMPREPLY=( $(compgen -W \"" << words( all ) << "\" -- \"$cur\") )\n"
            << "        return\n"
            << "    fi\n"
            << "    _quarn_simplify_meshes\n"
            << "}\n\n"
            << "complete -o filenames -F _quarn_simplify quarn-simplify\n";
        return out.str();
    }
} // namespace

int main( int argc, char** argv )
{
    // Another number of arguments gives an empty word, which fails the test below, so argv[2] is
    // read just when it exists.
    const std::string what = argc == 3 ? argv[1] : "";
    if( what != "man" && what != "bash" )
    {
        std::cerr << "usage: quarn_simplify_docs man|bash FILE" << std::endl;
        return 2;
    }
    std::ofstream file( argv[2], std::ios::binary | std::ios::trunc );
    file << ( what == "man" ? man_page() : bash_completion() );
    // Closing flushes the buffer, so a write that fails at the very end, as on a full disk, is
    // seen by the test below. A failed open leaves the stream in the same failed state, so one
    // test covers both.
    file.close();
    if( !file )
    {
        std::cerr << "quarn_simplify_docs: cannot write " << argv[2] << std::endl;
        return 1;
    }
    return 0;
}
