# Configures, builds and runs the add_subdirectory consumer (a plain build of
# the libraries only: tests and tools are off below a parent project).
include(${CMAKE_CURRENT_LIST_DIR}/../consumer/build_and_run.cmake)
build_and_run(${CONSUMER_DIR} ${BINARY_DIR}/consumer-subdir-build -DZYMODEL_SOURCE_DIR=${SOURCE_DIR}
              -DCMAKE_BUILD_TYPE=Release)
