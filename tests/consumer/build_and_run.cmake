# build_and_run(SOURCE BUILD [configure arguments...]): configures the outside
# project SOURCE into BUILD, builds it, and runs the consumer it makes; any
# failing step fails the test.
function(build_and_run source build)
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} ${ARGN} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "configure of the consumer failed")
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -j ${cores} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "build of the consumer failed")
  endif()
  execute_process(COMMAND ${build}/consumer RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "the consumer failed")
  endif()
endfunction()
