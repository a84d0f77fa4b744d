# quarn-simplify on many files at once (--output-dir, -j) over a folder of
# good and broken meshes: each good one simplified as a single run would,
# each broken one reported, and the exit status says that some failed.
include(${CMAKE_CURRENT_LIST_DIR}/batch_test_meshes.cmake)
file(REMOVE_RECURSE ${WORK})
make_batch_test_meshes(${WORK}/meshes)

include(${CMAKE_CURRENT_LIST_DIR}/cli_test_helpers.cmake)

# What a folder holds, sorted.
function(entries folder variable)
  file(GLOB found RELATIVE ${folder} ${folder}/*)
  list(SORT found)
  set(${variable} "${found}" PARENT_SCOPE)
endfunction()

set(inputs)
foreach(mesh IN LISTS GOOD_MESHES BROKEN_MESHES)
  list(APPEND inputs "meshes/${mesh}")
endforeach()
list(APPEND inputs meshes/missing.off)

# JSON: one line per input, the good ones with their summary, the others
# with their error; each output named after its input, each trace and
# snapshot in the input's own folder; nothing for the broken ones.
expect_run(1 ${TOOL} ${inputs} --output-dir out -j 3 --ratio 0.5 --json --diagnostics)
string(REGEX MATCHALL "[^\n]+" lines "${out}")
list(LENGTH lines nb_lines)
list(LENGTH inputs nb_inputs)
if(NOT nb_lines EQUAL nb_inputs)
  message(FATAL_ERROR "${nb_inputs} inputs, ${nb_lines} lines:\n${out}")
endif()
set(expected_entries)
foreach(mesh IN LISTS GOOD_MESHES)
  get_filename_component(name "${mesh}" NAME_WE)
  list(APPEND expected_entries "${mesh}" "${name}")
  expect_contains("${out}" "{\"input\": \"${WORK}/meshes/${mesh}\", \"input_vertices\": ")
  expect_contains("${out}" "\"output\": \"${WORK}/out/${mesh}\"")
  expect_contains("${out}" "\"trace\": \"${WORK}/out/${name}/min_costs.csv\"")
  foreach(file "${mesh}" "${name}/min_costs.csv" "${name}/modified_iter1.cv_tsf3d")
    if(NOT EXISTS "${WORK}/out/${file}")
      message(FATAL_ERROR "missing out/${file}")
    endif()
  endforeach()
endforeach()
foreach(mesh IN LISTS BROKEN_MESHES ITEMS missing.off)
  expect_contains("${out}" "{\"input\": \"${WORK}/meshes/${mesh}\", \"error\": \"")
  expect_contains("${err}" "${WORK}/meshes/${mesh}")
endforeach()
list(SORT expected_entries)
entries(${WORK}/out found)
if(NOT found STREQUAL expected_entries)
  message(FATAL_ERROR "out/ holds '${found}', expected '${expected_entries}'")
endif()

# Each file as a single run with the same options gives the same result.
expect_run(0 ${TOOL} meshes/fandisk.off -o single.off --ratio 0.5 --no-diagnostics)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files single.off out/fandisk.off
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the batch and a single run differ on fandisk.off")
endif()

# Text, one format for every output, no diagnostics: only the outputs.
expect_run(1 ${TOOL} ${inputs} --output-dir text --format PLY --no-diagnostics -j 2)
expect_contains("${out}" "4 of 9 files simplified, 5 failed")
expect_contains("${out}" "meshes/fandisk.off -> ${WORK}/text/fandisk.ply: 12946 -> ")
expect_contains("${err}" "quarn-simplify: error: ${WORK}/meshes/garbage.off, line 3")
entries(${WORK}/text found)
if(NOT found STREQUAL "-dash name.ply;fandisk.ply;sphereWithHole.ply;tetrahedron.ply")
  message(FATAL_ERROR "text/ holds '${found}'")
endif()

# PLY's --ascii and --float reach every output; they need PLY outputs.
expect_run(0 ${TOOL} meshes/tetrahedron.obj meshes/sphereWithHole.stl --output-dir plytext
  --format ply --ascii --float --no-diagnostics)
foreach(name tetrahedron sphereWithHole)
  file(READ ${WORK}/plytext/${name}.ply head LIMIT 80)
  expect_contains("${head}" "format ascii 1.0\nelement vertex")
  expect_contains("${head}" "property float x")
endforeach()
expect_run(2 ${TOOL} meshes/tetrahedron.obj --output-dir refused --ascii)
expect_contains("${err}" "meshes/tetrahedron.obj would be written in its own format (add --format ply)")
expect_run(2 ${TOOL} meshes/tetrahedron.obj --output-dir refused --format obj --float)
expect_contains("${err}" "--ascii and --float apply to PLY output (--format ply)")

# Only good files: status 0. One input works too.
expect_run(0 ${TOOL} meshes/tetrahedron.obj meshes/sphereWithHole.stl --output-dir good)
expect_contains("${out}" "2 of 2 files simplified\n")
expect_run(0 ${TOOL} meshes/tetrahedron.obj --output-dir one --json)

# Plans that cannot work stop before anything is done: status 2.
file(MAKE_DIRECTORY ${WORK}/elsewhere)
file(COPY ${WORK}/meshes/tetrahedron.obj DESTINATION ${WORK}/elsewhere)
foreach(bad
    "meshes/tetrahedron.obj;elsewhere/tetrahedron.obj;--output-dir;refused"
    "meshes/tetrahedron.obj;--output-dir;meshes"
    "meshes/tetrahedron.obj;meshes/fandisk.off"
    "meshes/tetrahedron.obj;--format;ply"
    "meshes/tetrahedron.obj;-j;2"
    "meshes/tetrahedron.obj;--output-dir;refused;-j;0"
    "meshes/tetrahedron.obj;--output-dir;refused;--format;xyz"
    "meshes/tetrahedron.obj;--output-dir;refused;-o;x.obj"
    "meshes/tetrahedron.obj;--output-dir;refused;-C;x"
    "meshes/tetrahedron.obj;--output-dir;refused;--viewable;x")
  expect_run(2 ${TOOL} ${bad})
endforeach()
if(EXISTS ${WORK}/refused)
  message(FATAL_ERROR "a refused batch created its folder")
endif()
expect_run(2 ${TOOL} meshes/tetrahedron.obj elsewhere/tetrahedron.obj --output-dir refused)
expect_contains("${err}" "would both be written as ${WORK}/refused/tetrahedron.*")

# A file the batch writes is never an input, nor another file's working
# folder: refused before anything is written, the input unchanged.
file(MAKE_DIRECTORY ${WORK}/clash/m)
expect_run(0 ${TOOL} meshes/fandisk.off -o clash/m/modified_iter1.cv_tsf3d --no-diagnostics)
file(SHA256 ${WORK}/clash/m/modified_iter1.cv_tsf3d before)
file(MAKE_DIRECTORY ${WORK}/clash-inputs/y)
file(COPY ${WORK}/meshes/tetrahedron.obj DESTINATION ${WORK}/clash-inputs)
file(RENAME ${WORK}/clash-inputs/tetrahedron.obj ${WORK}/clash-inputs/m.obj)
file(WRITE ${WORK}/clash-inputs/x.off "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n")
file(COPY ${WORK}/clash-inputs/x.off DESTINATION ${WORK}/clash-inputs/y)
file(RENAME ${WORK}/clash-inputs/y/x.off ${WORK}/clash-inputs/y/x.off.off)
foreach(case
    "clash-inputs/m.obj,clash/m/modified_iter1.cv_tsf3d|the input clash/m/modified_iter1.cv_tsf3d would be written over by the snapshot of clash-inputs/m.obj"
    "clash/m/modified_iter1.cv_tsf3d,clash-inputs/m.obj,-j,2|would be written over by the snapshot of"
    "clash-inputs/x.off,clash-inputs/y/x.off.off|the output ${WORK}/clash/x.off of clash-inputs/x.off is the working folder of clash-inputs/y/x.off.off"
    "clash-inputs/y/|the input clash-inputs/y/ ends in a folder, not a file name"
    "clash-inputs/x.off,clash-inputs/y/..|the input clash-inputs/y/.. ends in a folder, not a file name"
    "clash-inputs/...off|the input clash-inputs/...off has no name before its extension to name its output")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 expected)
  string(REPLACE "," ";" arguments "${arguments}")
  expect_run(2 ${TOOL} ${arguments} --output-dir clash --diagnostics)
  expect_contains("${err}" "${expected}")
endforeach()
# A name that makes no output is refused without diagnostics too; an output
# that would be the diagnostics folder, or a folder above it, is refused.
expect_run(2 ${TOOL} clash-inputs/y/ --output-dir clash)
expect_contains("${err}" "the input clash-inputs/y/ ends in a folder, not a file name")
expect_run(2 ${TOOL} clash-inputs/x.off --output-dir clash --diagnostics=clash/x.off/d)
expect_contains("${err}" "the output ${WORK}/clash/x.off of clash-inputs/x.off is the diagnostics folder ${WORK}/clash/x.off/d or a folder above it")
file(SHA256 ${WORK}/clash/m/modified_iter1.cv_tsf3d after)
entries(${WORK}/clash found)
if(NOT before STREQUAL after OR NOT found STREQUAL "m")
  message(FATAL_ERROR "a refused batch wrote into clash/: ${found}")
endif()
# Without diagnostics nothing clashes.
expect_run(0 ${TOOL} clash-inputs/m.obj clash/m/modified_iter1.cv_tsf3d --output-dir clash --no-diagnostics)
expect_run(0 ${TOOL} clash-inputs/x.off clash-inputs/y/x.off.off --output-dir clash2 --no-diagnostics)

# Every error line names its file, even when the run's own message does not;
# so does every warning (its working folder is taken by a file: the output
# is written all the same). Diagnostics elsewhere go to DIR/NAME/.
file(WRITE ${WORK}/taken/tetrahedron "not a folder\n")
expect_run(0 ${TOOL} meshes/tetrahedron.obj --output-dir taken --diagnostics)
expect_contains("${err}" "quarn-simplify: warning: meshes/tetrahedron.obj: diagnostics will not be written: cannot write into folder ${WORK}/taken/tetrahedron")
if(NOT EXISTS ${WORK}/taken/tetrahedron.obj)
  message(FATAL_ERROR "the output was lost with the diagnostics")
endif()
expect_run(1 ${TOOL} meshes/tetrahedron.obj meshes/garbage.off --output-dir apart --diagnostics=apart-diagnostics)
expect_contains("${err}" "quarn-simplify: error: ${WORK}/meshes/garbage.off, line 3")
entries(${WORK}/apart found)
entries(${WORK}/apart-diagnostics/tetrahedron found_diagnostics)
if(NOT found STREQUAL "tetrahedron.obj" OR NOT found_diagnostics STREQUAL "min_costs.csv;modified_iter1.cv_tsf3d")
  message(FATAL_ERROR "apart/ holds '${found}', its diagnostics '${found_diagnostics}'")
endif()
