# Fails unless the library's dynamic symbol table exports simplify and
# ZentrimQEMProxy and nothing else of the project's own.
execute_process(COMMAND nm -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(expected "quarn::simplify(quarn::TriangulatedSurface<3u>&)"
                 "quarn::ZentrimQEMProxy::initialize()"
                 "quarn::ZentrimQEMProxy::ZentrimQEMProxy()"
                 "typeinfo for quarn::ZentrimQEMProxy")
  string(FIND "${symbols}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "missing export: ${expected}\n${symbols}")
  endif()
endforeach()
foreach(hidden "QEMSimplifier" "CandidateQueue" "shared_polygons")
  string(FIND "${symbols}" "${hidden}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "internal symbol exported: ${hidden}")
  endif()
endforeach()
