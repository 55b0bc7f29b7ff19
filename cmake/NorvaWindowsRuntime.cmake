# The shared C++ runtime of the Windows build. Every module links the same
# libgcc, libstdc++ (and, with the posix thread model, winpthread) DLLs, so one
# unwinder serves them all and an exception crosses the C++ interface between
# the host and the DLL as it does on Linux. The DLLs go beside the programs and
# tests in bin/, where Windows (and wine) looks first, and are installed beside
# norvaIpc.dll.
set(NORVA_WINDOWS_RUNTIME_NAMES libgcc_s_dw2-1.dll libstdc++-6.dll)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v ERROR_VARIABLE NORVA_CXX_VERSION_TEXT OUTPUT_QUIET)
if(NORVA_CXX_VERSION_TEXT MATCHES "Thread model: posix")
    list(APPEND NORVA_WINDOWS_RUNTIME_NAMES libwinpthread-1.dll)
endif()

set(NORVA_WINDOWS_RUNTIME_DLLS)
foreach(NORVA_DLL_NAME IN LISTS NORVA_WINDOWS_RUNTIME_NAMES)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${NORVA_DLL_NAME}
        OUTPUT_VARIABLE NORVA_DLL_PATH OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The compiler echoes a bare name it cannot find.
    if(NOT IS_ABSOLUTE "${NORVA_DLL_PATH}" OR NOT EXISTS "${NORVA_DLL_PATH}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find its runtime DLL ${NORVA_DLL_NAME}")
    endif()
    file(REAL_PATH "${NORVA_DLL_PATH}" NORVA_DLL_PATH)
    list(APPEND NORVA_WINDOWS_RUNTIME_DLLS "${NORVA_DLL_PATH}")
endforeach()

file(COPY ${NORVA_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
install(FILES ${NORVA_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
