# Fails unless the library's dynamic symbol table exports the simplify
# entries with their names and ZentrimQEMProxy, and no internals.
execute_process(COMMAND nm -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(expected "quarn::simplify(quarn::TriangulatedSurface<3u>&)"
                 "quarn::simplify(quarn::TriangulatedSurface<3u>&, quarn::SimplifyOptions const&)"
                 "quarn::to_string(quarn::SimplifyStop)"
                 "quarn::append_cost_trace("
                 "quarn::check_simplify_options(quarn::SimplifyOptions const&)"
                 "quarn::target_triangles_for(quarn::SimplifyOptions const&, unsigned int)"
                 "typeinfo for quarn::InvalidSimplifyOption"
                 "quarn::trace_file_name"
                 "quarn::snapshot_file_name"
                 "quarn::ZentrimQEMProxy::initialize()"
                 "quarn::ZentrimQEMProxy::ZentrimQEMProxy()"
                 "typeinfo for quarn::ZentrimQEMProxy")
  string(FIND "${symbols}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "missing export: ${expected}\n${symbols}")
  endif()
endforeach()
foreach(hidden "QEMSimplifier" "QuadricRun" "SimplifyObserver" "CandidateQueue" "shared_polygons")
  string(FIND "${symbols}" "${hidden}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "internal symbol exported: ${hidden}")
  endif()
endforeach()
