# The same batch spread by GNU parallel the way the README shows for several
# machines (--sshloginfile), with this machine as the only one (":"): one run
# per file, the same folder layout as --output-dir, one JSON line per good
# file, and parallel's exit status counting the failed ones.
include(${CMAKE_CURRENT_LIST_DIR}/batch_test_meshes.cmake)
file(REMOVE_RECURSE ${WORK})
make_batch_test_meshes(${WORK}/meshes)
file(WRITE ${WORK}/nodes.txt "2/:\n")

set(inputs)
foreach(mesh IN LISTS GOOD_MESHES BROKEN_MESHES)
  list(APPEND inputs "meshes/${mesh}")
endforeach()
execute_process(
  COMMAND ${PARALLEL} --will-cite --sshloginfile nodes.txt --workdir .
    ${TOOL} {} --output-dir out --ratio 0.5 --json --diagnostics ::: ${inputs}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
list(LENGTH BROKEN_MESHES nb_broken)
if(NOT code EQUAL nb_broken)
  message(FATAL_ERROR "parallel exited ${code}, expected ${nb_broken}\n${out}\n${err}")
endif()
foreach(mesh IN LISTS GOOD_MESHES)
  get_filename_component(name "${mesh}" NAME_WE)
  string(FIND "${out}" "{\"input\": \"${WORK}/meshes/${mesh}\"" found)
  if(found EQUAL -1 OR NOT EXISTS "${WORK}/out/${mesh}"
     OR NOT EXISTS "${WORK}/out/${name}/min_costs.csv")
    message(FATAL_ERROR "${mesh} was not simplified into out/:\n${out}\n${err}")
  endif()
endforeach()
foreach(mesh IN LISTS BROKEN_MESHES)
  string(FIND "${err}" "${WORK}/meshes/${mesh}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "no error for ${mesh}:\n${err}")
  endif()
endforeach()
