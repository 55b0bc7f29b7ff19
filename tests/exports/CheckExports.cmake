# cmake -DTOOL=<objdump|nm> -DFORMAT=<pe|elf> -DLIBRARY=<file> -P CheckExports.cmake
# Fails unless the library exports every name below, as often as listed (the
# overloads twice), and no name of the core object.

# Part of a mangled name, and how many exported names must hold it.
set(REQUIRED
    "_ZN4CIpc14StartIPCServerEv:1"
    "_ZN4CIpc13StopIPCServerEv:1"
    "_ZN4CIpc10SendIpcMsgE:2"
    "_ZN4CIpc13WriteToClientE:2"
    "_ZN4CIpc16RegVirtualClientE:1"
    "_ZN4CIpc18UnRegVirtualClientE:1"
    "_ZN4CIpc12RegClientMsgE:1"
    "_ZN4CIpc13IsClientEmptyEv:1"
    "_ZN10CSingletonI4CIpcE11GetInstanceEv:1"
    "_ZN10CSingletonI4CIpcE11NewInstanceEv:1"
    "_ZN10CSingletonI4CIpcE14RemoveInstanceEv:1"
    "_ZN10CSingletonI4CIpcE11m_pInstanceE:1"
    "_ZN10CSingletonI4CIpcE6m_nRefE:1")
set(FORBIDDEN "11CIpcPrivate")

if(NOT TOOL OR NOT EXISTS "${LIBRARY}")
    message(FATAL_ERROR "No symbol tool ('${TOOL}') or no library ('${LIBRARY}')")
endif()
if(FORMAT STREQUAL "pe")
    set(ARGS -p)
elseif(FORMAT STREQUAL "elf")
    set(ARGS -D --defined-only)
else()
    message(FATAL_ERROR "Unknown FORMAT '${FORMAT}'")
endif()
execute_process(COMMAND ${TOOL} ${ARGS} ${LIBRARY}
    OUTPUT_VARIABLE OUTPUT ERROR_VARIABLE ERRORS RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed (${RESULT}): ${ERRORS}")
endif()

# One exported name per list item. objdump lists the names under
# "[Ordinal/Name Pointer] Table" as "[ n] name"; nm as "address type name".
string(REPLACE ";" "\\;" OUTPUT "${OUTPUT}")
string(REPLACE "\n" ";" LINES "${OUTPUT}")
set(NAMES)
set(IN_NAME_TABLE FALSE)
foreach(LINE IN LISTS LINES)
    if(FORMAT STREQUAL "pe")
        if(LINE MATCHES "^\\[Ordinal/Name Pointer\\] Table")
            set(IN_NAME_TABLE TRUE)
        elseif(IN_NAME_TABLE AND LINE MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t]+)$")
            list(APPEND NAMES "${CMAKE_MATCH_1}")
        else()
            set(IN_NAME_TABLE FALSE)
        endif()
    elseif(LINE MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ \t]+)$")
        list(APPEND NAMES "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES NAMES)
list(LENGTH NAMES NAME_COUNT)
if(NAME_COUNT EQUAL 0)
    message(FATAL_ERROR "No exported names found in ${LIBRARY}")
endif()

set(FAULTS)
foreach(ENTRY IN LISTS REQUIRED)
    string(REGEX MATCH "^(.*):([0-9]+)$" MATCHED "${ENTRY}")
    set(PART "${CMAKE_MATCH_1}")
    set(WANTED "${CMAKE_MATCH_2}")
    set(FOUND 0)
    foreach(NAME IN LISTS NAMES)
        string(FIND "${NAME}" "${PART}" AT)
        if(NOT AT EQUAL -1)
            math(EXPR FOUND "${FOUND} + 1")
        endif()
    endforeach()
    if(FOUND LESS WANTED)
        list(APPEND FAULTS "missing: ${PART} (${FOUND} of ${WANTED})")
    endif()
endforeach()
foreach(NAME IN LISTS NAMES)
    string(FIND "${NAME}" "${FORBIDDEN}" AT)
    if(NOT AT EQUAL -1)
        list(APPEND FAULTS "exported: ${NAME}")
    endif()
endforeach()

if(FAULTS)
    string(REPLACE ";" "\n  " FAULTS "${FAULTS}")
    message(FATAL_ERROR "Exports of ${LIBRARY}:\n  ${FAULTS}")
endif()
message(STATUS "${NAME_COUNT} exported names of ${LIBRARY} checked")
