# Builds the Debian packages of the build tree (cpack -G DEB), lists what each
# holds, checks that each holds its own files and none of the other's, with the
# libraries' SONAMEs and the packages' dependencies, unpacks both into a scratch
# root (dpkg-deb -x), and builds and runs the consumer host against that root.
# Called by CTest with the arguments of RunConsumerTest.cmake (SCRATCH_DIR is
# this test's own) and -DCPACK -DDPKG_DEB -DOBJDUMP -DVERSION.
cmake_minimum_required(VERSION 3.25)

set(package_scratch ${SCRATCH_DIR})
file(REMOVE_RECURSE ${package_scratch})
set(root ${package_scratch}/root)

function(run_or_fail what out_var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}${error}")
    endif()
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

run_or_fail("cpack" ignored ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${package_scratch}/out)
set(runtime_deb ${package_scratch}/out/norva-ipc_${VERSION}_amd64.deb)
set(dev_deb ${package_scratch}/out/norva-ipc-dev_${VERSION}_amd64.deb)

set(agent_libs norvaIpc norvaIpcClient ksuIpc ksuUtil norvaMt norvaConfig norvaMonitor)
set(runtime_files usr/bin/norva-ipc-hub usr/bin/norva-ipc-client usr/lib/systemd/system/norva-ipc-hub.service)
set(dev_files usr/include/norvaIpc/Ipc.h usr/include/norvaIpc/IpcClient.h usr/include/norvaIpc/client.h
    usr/${LIBDIR}/pkgconfig/norvaIpcClient.pc usr/${LIBDIR}/cmake/norvaIpc/norvaIpcConfig.cmake
    usr/${LIBDIR}/cmake/norvaIpc/norvaIpcTargets.cmake usr/${LIBDIR}/pkgconfig/norvaIpc.pc)
foreach(lib IN LISTS agent_libs)
    list(APPEND runtime_files usr/${LIBDIR}/lib${lib}.so.${VERSION} usr/${LIBDIR}/lib${lib}.so.1)
    list(APPEND dev_files usr/${LIBDIR}/lib${lib}.so)
endforeach()

# Each package, unpacked alone, holds its own files and none of the other's.
foreach(package runtime dev)
    if(package STREQUAL runtime)
        set(own ${runtime_files})
        set(other ${dev_files})
    else()
        set(own ${dev_files})
        set(other ${runtime_files})
    endif()
    run_or_fail("dpkg-deb -c" listing ${DPKG_DEB} -c ${${package}_deb})
    message(STATUS "${package} package ${${package}_deb}:\n${listing}")
    set(alone ${package_scratch}/${package})
    run_or_fail("dpkg-deb -x" ignored ${DPKG_DEB} -x ${${package}_deb} ${alone})
    # A link name alone points into the other package.
    foreach(file IN LISTS own)
        if(NOT EXISTS ${alone}/${file} AND NOT IS_SYMLINK ${alone}/${file})
            message(FATAL_ERROR "the ${package} package lacks ${file}")
        endif()
    endforeach()
    foreach(file IN LISTS other)
        if(EXISTS ${alone}/${file} OR IS_SYMLINK ${alone}/${file})
            message(FATAL_ERROR "the ${package} package holds ${file}, which belongs to the other")
        endif()
    endforeach()
    run_or_fail("dpkg-deb -x" ignored ${DPKG_DEB} -x ${${package}_deb} ${root})
endforeach()

foreach(lib IN LISTS agent_libs)
    run_or_fail("objdump" headers ${OBJDUMP} -p ${package_scratch}/runtime/usr/${LIBDIR}/lib${lib}.so.${VERSION})
    if(NOT headers MATCHES "SONAME +lib${lib}\\.so\\.1\n")
        message(FATAL_ERROR "lib${lib} lacks the SONAME lib${lib}.so.1:\n${headers}")
    endif()
endforeach()

# A client process must not load the hub's library.
run_or_fail("objdump" client_headers ${OBJDUMP} -p ${package_scratch}/runtime/usr/${LIBDIR}/libnorvaIpcClient.so.${VERSION})
if(client_headers MATCHES "NEEDED +libnorvaIpc\\.so")
    message(FATAL_ERROR "libnorvaIpcClient needs the hub's library:\n${client_headers}")
endif()

run_or_fail("dpkg-deb -f" dev_depends ${DPKG_DEB} -f ${dev_deb} Depends)
if(NOT dev_depends MATCHES "^norva-ipc \\(= ${VERSION}\\)\n$")
    message(FATAL_ERROR "norva-ipc-dev must depend on exactly its norva-ipc, not '${dev_depends}'")
endif()
run_or_fail("dpkg-deb -f" runtime_depends ${DPKG_DEB} -f ${runtime_deb} Depends)
if(NOT runtime_depends MATCHES "libc6" OR NOT runtime_depends MATCHES "libstdc\\+\\+6")
    message(FATAL_ERROR "norva-ipc must depend on the C and C++ libraries, not '${runtime_depends}'")
endif()
message(STATUS "norva-ipc depends on ${runtime_depends}norva-ipc-dev depends on ${dev_depends}")

set(PREFIX ${root}/usr)
set(SCRATCH_DIR ${package_scratch}/consumer)
include(${CMAKE_CURRENT_LIST_DIR}/RunConsumerTest.cmake)
