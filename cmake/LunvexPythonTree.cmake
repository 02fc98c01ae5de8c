# The Python package ready to use in the build folder: build/python holds a copy of python/
# with this build's library inside the package, where the package looks first. So
# `PYTHONPATH=build/python` runs against this build without naming the library, and
# `pip install build/python` gives a virtual environment that carries it, built out of the
# source tree (pip writes its build/ and egg-info beside the copy). A library built with
# sanitizers cannot be loaded by an interpreter: those builds make no copy.
set(LUNVEX_PYTHON_TREE ${PROJECT_BINARY_DIR}/python)
file(GLOB lunvex_python_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/lunvex/*.py)
set(lunvex_python_files ${lunvex_python_modules} ${PROJECT_SOURCE_DIR}/python/lunvex/py.typed)
set(lunvex_python_project ${PROJECT_SOURCE_DIR}/python/pyproject.toml
  ${PROJECT_SOURCE_DIR}/python/README.md)
# The loader's name of the library: the SONAME where there is one.
if(WIN32)
  set(lunvex_python_library $<TARGET_FILE_NAME:LunvexClient>)
else()
  set(lunvex_python_library $<TARGET_SONAME_FILE_NAME:LunvexClient>)
endif()
add_custom_command(OUTPUT ${LUNVEX_PYTHON_TREE}/copied
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LUNVEX_PYTHON_TREE}/lunvex
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lunvex_python_files} ${LUNVEX_PYTHON_TREE}/lunvex
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lunvex_python_project} ${LUNVEX_PYTHON_TREE}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:LunvexClient>
    ${LUNVEX_PYTHON_TREE}/lunvex/${lunvex_python_library}
  COMMAND ${CMAKE_COMMAND} -E touch ${LUNVEX_PYTHON_TREE}/copied
  DEPENDS ${lunvex_python_files} ${lunvex_python_project} LunvexClient
  COMMENT "Python package with this build's library in ${LUNVEX_PYTHON_TREE}")
add_custom_target(lunvex_python_tree ALL DEPENDS ${LUNVEX_PYTHON_TREE}/copied)
