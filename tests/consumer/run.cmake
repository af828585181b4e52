# Installs the build into a fresh prefix, then configures, builds and runs the
# outside consumer project against that prefix.
include(${CMAKE_CURRENT_LIST_DIR}/build_and_run.cmake)
set(prefix ${BINARY_DIR}/consumer-prefix)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
# Hosts get the interface; the modules' test hooks stay with the project.
file(GLOB_RECURSE hooks ${prefix}/include/*TestHooks*)
if(hooks)
  message(FATAL_ERROR "test hooks installed: ${hooks}")
endif()
set(flags "")
if(SANITIZE)
  # The installed libraries carry the sanitizer runtime's symbols; the consumer
  # links the runtime too.
  set(flags "-fsanitize=address,undefined")
endif()
build_and_run(${CONSUMER_DIR} ${BINARY_DIR}/consumer-build -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
              -DCMAKE_CXX_FLAGS=${flags})
