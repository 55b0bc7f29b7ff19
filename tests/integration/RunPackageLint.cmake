# Runs lintian on both Debian packages that RunPackageBuild.cmake made: no error
# and no warning, but those the packages override with their reasons.
# Called by CTest with -DLINTIAN -DPACKAGE_DIR.
cmake_minimum_required(VERSION 3.25)

file(GLOB debs ${PACKAGE_DIR}/norva-ipc_*.deb ${PACKAGE_DIR}/norva-ipc-dev_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected the two packages in ${PACKAGE_DIR}, found: ${debs}")
endif()
# --no-cfg: no user's or host's lintianrc changes the verdict.
execute_process(COMMAND ${LINTIAN} --no-cfg --fail-on error,warning --tag-display-limit 0 ${debs}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lintian failed (${result}):\n${output}${error}")
endif()
message(STATUS "lintian: clean\n${output}")
