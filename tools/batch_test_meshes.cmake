# A folder of mixed meshes for the batch tests: GOOD_MESHES simplify, the
# BROKEN_MESHES do not (each for another reason).
function(make_batch_test_meshes folder)
  file(MAKE_DIRECTORY ${folder})
  file(COPY ${DATA}/fandisk.off ${DATA}/sphereWithHole.stl DESTINATION ${folder})
  # A closed tetrahedron, as OBJ, and in a file whose name starts with '-'.
  set(tetrahedron "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n")
  file(WRITE ${folder}/tetrahedron.obj "${tetrahedron}")
  file(WRITE "${folder}/-dash name.obj" "${tetrahedron}")
  file(WRITE ${folder}/garbage.off "OFF\n3 1 0\n0 0 0\n1 0\n")
  file(WRITE ${folder}/lines.obj "v 0 0 0\nv 1 0 0\nl 1 2\n")
  file(WRITE ${folder}/empty.ply "")
  file(WRITE ${folder}/notes.txt "not a mesh\n")
  set(GOOD_MESHES fandisk.off sphereWithHole.stl tetrahedron.obj "-dash name.obj" PARENT_SCOPE)
  set(BROKEN_MESHES garbage.off lines.obj empty.ply notes.txt PARENT_SCOPE)
endfunction()
