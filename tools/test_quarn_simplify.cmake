# Runs quarn-simplify the way a user would and checks exit codes and output.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_run expected_code)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL expected_code)
    message(FATAL_ERROR "'${ARGN}' exited ${code}, expected ${expected_code}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_contains text what)
  string(FIND "${text}" "${what}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "expected '${what}' in:\n${text}")
  endif()
endfunction()

# The main job, with a JSON summary, output and viewable file in a sub-folder.
expect_run(0 ${TOOL} ${DATA}/sphereWithHole.stl -o result/out.obj --viewable result/view --json)
foreach(key input_vertices input_triangles output_vertices output_triangles
            simplify_seconds total_seconds peak_rss_bytes output trace snapshot)
  expect_contains("${out}" "\"${key}\": ")
endforeach()
expect_contains("${out}" "\"input_triangles\": 285")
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

# Bad input: one line naming the file, status 1.
expect_run(1 ${TOOL} missing.off)
expect_contains("${err}" "missing.off")
file(WRITE ${WORK}/garbage.off "OFF\n3 1 0\n0 0 0\n1 0\n")
expect_run(1 ${TOOL} garbage.off)
expect_contains("${err}" "garbage.off")
file(WRITE ${WORK}/lines.obj "v 0 0 0\nv 1 0 0\nl 1 2\n")
expect_run(1 ${TOOL} lines.obj)

# Usage errors: status 2; help: status 0.
expect_run(2 ${TOOL})
expect_run(2 ${TOOL} a.off --no-such-option)
expect_run(0 ${TOOL} --help)
expect_contains("${out}" "INPUT")
