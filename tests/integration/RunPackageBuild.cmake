# Builds the Debian packages of the build tree once (cpack -G DEB) into
# PACKAGE_DIR, for the package tests that inspect, lint and install them.
# Called by CTest with -DCPACK -DBUILD_DIR -DPACKAGE_DIR.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PACKAGE_DIR})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${PACKAGE_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(REMOVE_RECURSE ${PACKAGE_DIR}/_CPack_Packages)
