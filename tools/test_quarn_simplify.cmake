# Runs quarn-simplify the way a user would and checks exit codes and output.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/cli_test_helpers.cmake)

# The main job, with a JSON summary, output, viewable file and diagnostics in
# a sub-folder.
expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o result/out.obj --viewable result/view --json
  --diagnostics)
foreach(key input_vertices input_triangles output_vertices output_triangles
            simplify_seconds max_error stopped_by total_seconds peak_rss_bytes output
            dropped_attributes trace snapshot diagnostics_error)
  expect_contains("${out}" "\"${key}\": ")
endforeach()
expect_contains("${out}" "\"input_triangles\": 285")
expect_contains("${out}" "\"diagnostics_error\": null")
foreach(file result/out.obj result/view.vtp result/min_costs.csv result/modified_iter1.cv_tsf3d)
  if(NOT EXISTS ${WORK}/${file})
    message(FATAL_ERROR "missing ${file}")
  endif()
endforeach()

# The output reads back; -C puts the diagnostics elsewhere; text summary.
expect_run(0 ${TOOL} result/out.obj -C diagnostics -o again.ply)
expect_contains("${out}" "triangles:")
if(NOT EXISTS ${WORK}/diagnostics/min_costs.csv OR NOT EXISTS ${WORK}/again.ply)
  message(FATAL_ERROR "-C or -o ignored")
endif()

# PLY output options; they apply to PLY only.
expect_run(0 ${TOOL} result/out.obj -o text.ply --ascii --float --no-diagnostics)
file(READ ${WORK}/text.ply head LIMIT 80)
expect_contains("${head}" "format ascii 1.0\nelement vertex")
expect_contains("${head}" "property float x")
expect_run(2 ${TOOL} result/out.obj -o text.obj --ascii)
expect_contains("${err}" "--ascii and --float apply to PLY output")

# The size and the bound the user chooses; no diagnostics unless asked.
file(MAKE_DIRECTORY ${WORK}/quiet)
expect_run(0 ${TOOL} ${DATA}/fandisk.off -o quiet/target.off --target 3000 --json)
expect_contains("${out}" "\"output_triangles\": 3000")
expect_contains("${out}" "\"stopped_by\": \"target_reached\"")
expect_contains("${out}" "\"trace\": null")
file(GLOB quiet_files RELATIVE ${WORK}/quiet ${WORK}/quiet/*)
if(NOT quiet_files STREQUAL "target.off")
  message(FATAL_ERROR "diagnostics written unasked: ${quiet_files}")
endif()
expect_run(0 ${TOOL} ${DATA}/fandisk.off --ratio 0.25 --no-diagnostics --json)
expect_contains("${out}" "\"output_triangles\": 3236")
# The error reported is the one reached, within the cap.
expect_run(0 ${TOOL} ${DATA}/fandisk.off --target 100 --max-error 0.001 --no-diagnostics --json)
expect_contains("${out}" "\"stopped_by\": \"bound_reached\"")
expect_contains("${out}" "\"warning\": null")
string(REGEX MATCH "\"max_error\": ([0-9.e+-]+)" _ "${out}")
if(NOT CMAKE_MATCH_1 GREATER 0 OR CMAKE_MATCH_1 GREATER 0.001)
  message(FATAL_ERROR "error ${CMAKE_MATCH_1} past the cap 0.001")
endif()
expect_run(0 ${TOOL} ${DATA}/fandisk.off --max-error 0.02 --no-diagnostics)
expect_contains("${out}" "error:     ")
# Both placements; endpoint keeps every output vertex an input vertex.
expect_run(0 ${TOOL} ${DATA}/fandisk.off --ratio 0.1 --placement endpoint --no-diagnostics --json)
expect_contains("${out}" "\"output_triangles\": 1294")
expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl --ratio 0.5 --lock-borders --placement OPTIMAL --no-diagnostics)
expect_run(2 ${TOOL} ${DATA}/fandisk.off --ratio 0.1 --placement middle)
# Vertices stored twice at one position are joined, unless asked not to.
file(WRITE ${WORK}/apart.off "OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 3 5 4\n")
expect_run(0 ${TOOL} apart.off -o apart_out.off --ratio 1 --no-diagnostics --json)
expect_contains("${out}" "\"welded_vertices\": 2")
expect_contains("${out}" "\"output_vertices\": 4")
expect_run(0 ${TOOL} apart.off -o apart_out.off --ratio 1 --no-diagnostics --no-weld --json)
expect_contains("${out}" "\"welded_vertices\": 0")
expect_contains("${out}" "\"output_vertices\": 6")
# A target the topology forbids (54 pieces with borders) says why, in text
# and JSON.
expect_run(0 ${TOOL} ${DATA}/Wuson.off --target 20 --no-diagnostics)
expect_contains("${out}" "topology:  allows no fewer than ")
expect_run(0 ${TOOL} ${DATA}/Wuson.off --target 20 --no-diagnostics --json)
expect_contains("${out}" "\"stopped_by\": \"nothing_left\", \"fewest_triangles\": ")
expect_run(0 ${TOOL} ${DATA}/fandisk.off --ratio 0.01 --no-diagnostics --json)
expect_contains("${out}" "\"fewest_triangles\": null")
# A result far from its input says so, on standard error and in JSON.
expect_run(0 ${TOOL} ${DATA}/fandisk.off --target 4 --no-diagnostics --json)
expect_contains("${out}" "\"warning\": \"the result is up to ")
expect_contains("${err}" "warning: the result is up to ")

# Nonsense values: one line, status 2.
foreach(bad "--target;0" "--target;-5" "--ratio;0" "--ratio;1.5" "--ratio;nan"
            "--max-error;-0.1" "--max-error;nan" "--max-error;inf" "--max-error;0"
            "--target;10;--ratio;0.5" "--ratio;abc")
  expect_run(2 ${TOOL} ${DATA}/fandisk.off ${bad})
endforeach()
expect_run(2 ${TOOL} ${DATA}/fandisk.off --ratio 2)
expect_contains("${err}" "--ratio must be above 0 and at most 1 (got 2)")
# The ratio goes to the library as given: its refusals under the flag's
# name, its rounding (3236.5 up) in the progress line.
foreach(value 0 1.5 nan)
  expect_run(2 ${TOOL} ${DATA}/fandisk.off --ratio ${value})
  expect_contains("${err}" "--ratio must be above 0 and at most 1 (got ${value})")
endforeach()
expect_run(0 ${TOOL} ${DATA}/fandisk.off --ratio 0.25 --no-diagnostics --verbose)
expect_contains("${err}" "of the way to 3237 triangles")
# The value as given, not as it was read (which stops at the largest integer).
expect_run(2 ${TOOL} ${DATA}/fandisk.off --target 99999999999999999999)
expect_contains("${err}" "--target must be a triangle count from 1 to 4294967295 (got 99999999999999999999)")

# Bad input: one line naming the file, status 1.
expect_run(1 ${TOOL} missing.off)
expect_contains("${err}" "missing.off")
file(WRITE ${WORK}/garbage.off "OFF\n3 1 0\n0 0 0\n1 0\n")
expect_run(1 ${TOOL} garbage.off)
expect_contains("${err}" "garbage.off")
file(WRITE ${WORK}/lines.obj "v 0 0 0\nv 1 0 0\nl 1 2\n")
expect_run(1 ${TOOL} lines.obj)
# Every triangle has two corners at one position: joining them leaves
# nothing, which is said, and no empty output (no reader takes it) is left.
file(WRITE ${WORK}/pinched.off "OFF\n4 2 0\n0 0 0\n1 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 1 2 3\n")
expect_run(1 ${TOOL} pinched.off -o pinched_out.obj --ratio 0.5 --no-diagnostics)
expect_contains("${err}" "pinched.off: no triangles once the vertices at one position are joined")
if(EXISTS ${WORK}/pinched_out.obj)
  message(FATAL_ERROR "an empty output was written")
endif()
expect_run(0 ${TOOL} pinched.off -o pinched_out.obj --no-weld --no-diagnostics)
# A FIFO is refused at once, not waited on.
execute_process(COMMAND mkfifo ${WORK}/pipe.off)
expect_run(1 ${TOOL} pipe.off)
expect_contains("${err}" "pipe.off': not a regular file (a FIFO)")

# What can be checked is checked before the input is read (a broken input
# shows it): nothing read, nothing written, and no library function named.
file(MAKE_DIRECTORY ${WORK}/early ${WORK}/early/folder.off)
foreach(case
    "1|garbage.off,-o,early/missing/out.off,--no-diagnostics|cannot write the output into folder ${WORK}/early/missing: no such folder"
    "1|garbage.off,-o,early/out.off,-C,garbage.off/diagnostics|warning: diagnostics will not be written: cannot write into folder ${WORK}/garbage.off/diagnostics: ${WORK}/garbage.off is not a folder"
    "1|garbage.off,-o,early/out.off,--no-diagnostics,--viewable,early/none/view|cannot write the viewable file into folder ${WORK}/early/none: no such folder"
    "1|garbage.off,-o,early/folder.off|cannot write the output ${WORK}/early/folder.off: it is a folder"
    "2|garbage.off,-o,early/out.gz|error: output ${WORK}/early/out.gz: unknown extension '.gz' (supported: .obj, .off, .stl, .ply, .gltf, .glb, .cv_tsf3d)")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 code)
  list(GET parts 1 arguments)
  list(GET parts 2 expected)
  string(REPLACE "," ";" arguments "${arguments}")
  expect_run(${code} ${TOOL} ${arguments})
  expect_contains("${err}" "${expected}")
  if(err MATCHES "\\[")
    message(FATAL_ERROR "a message names a library function:\n${err}")
  endif()
endforeach()
file(GLOB found RELATIVE ${WORK}/early ${WORK}/early/*)
if(NOT found STREQUAL "folder.off")
  message(FATAL_ERROR "a refused run wrote into early/: ${found}")
endif()
# Warnings are the tool's lines too.
file(WRITE ${WORK}/early-degenerate.obj "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\nf 1 1 2\n")
expect_run(0 ${TOOL} early-degenerate.obj --no-diagnostics)
expect_contains("${err}" "quarn-simplify: warning: ${WORK}/early-degenerate.obj: dropped 1 degenerate triangles")
if(err MATCHES "\\[")
  message(FATAL_ERROR "a warning names a library function:\n${err}")
endif()
# A missing output folder is fine when it is the diagnostics folder, made.
expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o early/made/out.off --viewable early/made/view
  --diagnostics)

# The diagnostic files never overwrite the input or the output (compared as
# files: -C on the input's folder, links); the input stays as it was.
file(MAKE_DIRECTORY ${WORK}/snap)
expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o snap/modified_iter1.cv_tsf3d --no-diagnostics)
file(SHA256 ${WORK}/snap/modified_iter1.cv_tsf3d before)
file(CREATE_LINK ${WORK}/snap/modified_iter1.cv_tsf3d ${WORK}/link.cv_tsf3d SYMBOLIC)
foreach(run "${CMAKE_COMMAND};-E;chdir;${WORK}/snap;${TOOL};modified_iter1.cv_tsf3d;--diagnostics"
            "${TOOL};snap/modified_iter1.cv_tsf3d;-C;snap;-o;out.obj"
            "${TOOL};link.cv_tsf3d;--diagnostics=snap"
            "${TOOL};${DATA}/sphereWithHole.stl;-o;snap/min_costs.csv;--diagnostics")
  expect_run(2 ${run})
  expect_contains("${err}" "this run writes in")
endforeach()
file(SHA256 ${WORK}/snap/modified_iter1.cv_tsf3d after)
if(NOT before STREQUAL after OR EXISTS ${WORK}/snap/min_costs.csv)
  message(FATAL_ERROR "a refused run still wrote into snap/")
endif()
expect_run(0 ${TOOL} snap/modified_iter1.cv_tsf3d -C snap --no-diagnostics)

# Diagnostics that cannot be written cost only themselves: the output is
# written first, a warning and the summary say why, the status stays 0.
file(MAKE_DIRECTORY ${WORK}/blocked/min_costs.csv ${WORK}/blocked/modified_iter1.cv_tsf3d)
file(WRITE ${WORK}/not-a-folder "")
foreach(case
    "--diagnostics=blocked|cannot append the cost trace to ${WORK}/blocked/min_costs.csv: it is a folder; "
    "--diagnostics=not-a-folder/diagnostics|will not be written: cannot write into folder ${WORK}/not-a-folder/diagnostics")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 option)
  list(GET parts 1 expected)
  file(REMOVE ${WORK}/kept.off)
  expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o kept.off --json ${option})
  expect_contains("${err}" "quarn-simplify: warning: diagnostics ")
  expect_contains("${err}" "${expected}")
  expect_contains("${out}" "\"diagnostics_error\": \"")
  expect_contains("${out}" "\"trace\": null, \"snapshot\": null")
  if(NOT EXISTS ${WORK}/kept.off)
    message(FATAL_ERROR "the output was lost with the diagnostics (${option})")
  endif()
endforeach()

# Progress: a share of the target and the time left; plain lines, no
# carriage return, when standard error is not a terminal.
expect_run(0 ${TOOL} ${DATA}/fandisk.off --target 3000 -v)
expect_contains("${err}" "simplifying: ")
expect_contains("${err}" "% of the way to 3000 triangles, ")
expect_contains("${err}" "simplified: 3000 triangles in ")
string(FIND "${err}" "\r" carriage_return)
if(NOT carriage_return EQUAL -1)
  message(FATAL_ERROR "a carriage return on a standard error that is no terminal:\n${err}")
endif()
expect_run(0 ${TOOL} --version)
expect_contains("${out}" "quarn-simplify ")

# Usage errors: status 2; help: status 0.
# (an empty argument survives only when given to execute_process itself)
execute_process(COMMAND ${TOOL} ${DATA}/sphereWithHole.stl --viewable ""
  WORKING_DIRECTORY ${WORK} TIMEOUT 120 RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 2)
  message(FATAL_ERROR "--viewable '' exited ${code}\n${err}")
endif()
expect_contains("${err}" "--viewable needs a file prefix")
# An empty value is refused, never taken as no option: one line, status 2.
foreach(option -o --output-dir --ratio --target --max-error -C)
  execute_process(COMMAND ${TOOL} ${DATA}/sphereWithHole.stl ${option} ""
    WORKING_DIRECTORY ${WORK} TIMEOUT 120 RESULT_VARIABLE code ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines nb_lines)
  if(NOT code EQUAL 2 OR NOT nb_lines EQUAL 1)
    message(FATAL_ERROR "${option} '' exited ${code}, expected 2 and one line:\n${err}")
  endif()
endforeach()
expect_contains("${err}" "quarn-simplify: error: --directory needs a value, got an empty one")
expect_run(2 ${TOOL})
expect_run(2 ${TOOL} a.off --no-such-option)
expect_run(0 ${TOOL} --help)
expect_contains("${out}" "INPUT")

# A trace that cannot be appended (a folder, a symbolic link, which is not
# followed, anything but a regular file) costs only itself: a warning and
# the summary say why, the output and the snapshot are written, the summary
# names no trace, and the status stays 0.
file(MAKE_DIRECTORY ${WORK}/notrace/folder/min_costs.csv ${WORK}/notrace/link ${WORK}/notrace/fifo)
file(WRITE ${WORK}/notrace/target.csv "kept\n")
file(CREATE_LINK ${WORK}/notrace/target.csv ${WORK}/notrace/link/min_costs.csv SYMBOLIC)
execute_process(COMMAND mkfifo ${WORK}/notrace/fifo/min_costs.csv RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
foreach(case "folder|it is a folder" "link|it is a symbolic link" "fifo|not a regular file")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 folder)
  list(GET parts 1 reason)
  set(why "cannot append the cost trace to ${WORK}/notrace/${folder}/min_costs.csv: ${reason}")
  file(REMOVE ${WORK}/notrace/out.off ${WORK}/notrace/${folder}/modified_iter1.cv_tsf3d)
  expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o notrace/out.off -C notrace/${folder})
  expect_contains("${err}" "quarn-simplify: warning: diagnostics not written: ${why}")
  expect_contains("${out}" "diagnostics not written: ${why}")
  expect_contains("${out}" "snapshot:  ${WORK}/notrace/${folder}/modified_iter1.cv_tsf3d")
  string(FIND "${out}" "trace:" named)
  if(NOT named EQUAL -1 OR NOT EXISTS ${WORK}/notrace/out.off
     OR NOT EXISTS ${WORK}/notrace/${folder}/modified_iter1.cv_tsf3d)
    message(FATAL_ERROR "the trace is named, or the output or the snapshot is lost with it:\n${out}")
  endif()
  expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o notrace/out.off -C notrace/${folder} --json)
  expect_contains("${out}" "\"trace\": null, \"snapshot\": \"${WORK}/notrace/${folder}/modified_iter1.cv_tsf3d\"")
  expect_contains("${out}" "\"diagnostics_error\": \"${why}\"")
endforeach()
file(READ ${WORK}/notrace/target.csv kept)
if(NOT kept STREQUAL "kept\n")
  message(FATAL_ERROR "the trace was written through a symbolic link: ${kept}")
endif()
