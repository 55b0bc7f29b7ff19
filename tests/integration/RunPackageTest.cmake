# Inspects the Debian packages that RunPackageBuild.cmake made: each holds its
# own files and none of the other's, in the multiarch layout with the agent
# libraries in their private directory and no link names to them; every binary's
# RUNPATH names that directory and nothing else; the SONAMEs, the control fields,
# the documents and the pkg-config files are as a distribution ships them. Then
# unpacks both into a scratch root (dpkg-deb -x) and builds and runs the consumer
# host against that root. Called by CTest with the arguments of
# RunConsumerTest.cmake (SCRATCH_DIR is this test's own) and -DPACKAGE_DIR
# -DDPKG_DEB -DOBJDUMP -DGZIP -DPKG_CONFIG -DVERSION.
cmake_minimum_required(VERSION 3.25)

set(package_scratch ${SCRATCH_DIR})
file(REMOVE_RECURSE ${package_scratch})
file(MAKE_DIRECTORY ${package_scratch})
set(root ${package_scratch}/root)

function(run_or_fail what out_var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}${error}")
    endif()
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

file(GLOB runtime_deb ${PACKAGE_DIR}/norva-ipc_*.deb)
file(GLOB dev_deb ${PACKAGE_DIR}/norva-ipc-dev_*.deb)
if(NOT runtime_deb OR NOT dev_deb)
    message(FATAL_ERROR "the packages are missing in ${PACKAGE_DIR}")
endif()

set(public_libs norvaIpc norvaIpcClient)
set(private_libs ksuIpc ksuUtil norvaMt norvaConfig norvaMonitor)
set(libdir usr/${LIBDIR})
set(private_libdir ${libdir}/norva-ipc)
set(programs usr/bin/norva-ipc-hub usr/bin/norva-ipc-client)
set(runtime_files ${programs} usr/lib/systemd/system/norva-ipc-hub.service
    usr/share/doc/norva-ipc/copyright usr/share/doc/norva-ipc/changelog.Debian.gz
    usr/share/doc/norva-ipc/README.md usr/share/lintian/overrides/norva-ipc
    usr/share/man/man1/norva-ipc-hub.1.gz usr/share/man/man1/norva-ipc-client.1.gz)
set(dev_files usr/include/norvaIpc/Ipc.h usr/include/norvaIpc/IpcClient.h usr/include/norvaIpc/client.h
    ${libdir}/pkgconfig/norvaIpcClient.pc ${libdir}/cmake/norvaIpc/norvaIpcConfig.cmake
    ${libdir}/cmake/norvaIpc/norvaIpcTargets.cmake ${libdir}/pkgconfig/norvaIpc.pc
    usr/share/doc/norva-ipc-dev/copyright usr/share/doc/norva-ipc-dev/changelog.Debian.gz
    usr/share/lintian/overrides/norva-ipc-dev)
# Neither package may hold these: the agent libraries anywhere public, or a link
# name that would let another program link them.
set(nowhere_files)
foreach(lib IN LISTS public_libs)
    list(APPEND runtime_files ${libdir}/lib${lib}.so.${VERSION} ${libdir}/lib${lib}.so.1)
    list(APPEND dev_files ${libdir}/lib${lib}.so)
endforeach()
foreach(lib IN LISTS private_libs)
    list(APPEND runtime_files ${private_libdir}/lib${lib}.so.${VERSION} ${private_libdir}/lib${lib}.so.1)
    list(APPEND nowhere_files ${libdir}/lib${lib}.so.1 ${libdir}/lib${lib}.so ${private_libdir}/lib${lib}.so)
endforeach()

# Each package, unpacked alone, holds its own files and none of the other's.
foreach(package runtime dev)
    if(package STREQUAL runtime)
        set(own ${runtime_files})
        set(other ${dev_files} ${nowhere_files})
    else()
        set(own ${dev_files})
        set(other ${runtime_files} ${nowhere_files})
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
            message(FATAL_ERROR "the ${package} package holds ${file}, which does not belong to it")
        endif()
    endforeach()
    run_or_fail("dpkg-deb -x" ignored ${DPKG_DEB} -x ${${package}_deb} ${root})
endforeach()

# Fails unless the ELF file's only search path is one RUNPATH that leads to the
# agent libraries' directory.
function(check_runpath file)
    set(path ${package_scratch}/runtime/${file})
    run_or_fail("objdump" headers ${OBJDUMP} -p ${path})
    if(headers MATCHES " RPATH ")
        message(FATAL_ERROR "${file} has an RPATH:\n${headers}")
    endif()
    if(NOT headers MATCHES " RUNPATH +([^\n]*)\n")
        message(FATAL_ERROR "${file} has no RUNPATH:\n${headers}")
    endif()
    set(runpath "${CMAKE_MATCH_1}")
    get_filename_component(origin ${path} DIRECTORY)
    string(REPLACE "$ORIGIN" "${origin}" resolved "${runpath}")
    get_filename_component(resolved "${resolved}" ABSOLUTE)
    if(NOT runpath MATCHES "^\\$ORIGIN[^:]*$" OR NOT resolved STREQUAL "${package_scratch}/runtime/${private_libdir}")
        message(FATAL_ERROR "the RUNPATH of ${file} is '${runpath}', not the directory ${private_libdir}")
    endif()
endfunction()
foreach(file IN LISTS programs)
    check_runpath(${file})
endforeach()
foreach(lib IN LISTS public_libs private_libs)
    if(lib IN_LIST public_libs)
        set(file ${libdir}/lib${lib}.so.${VERSION})
    else()
        set(file ${private_libdir}/lib${lib}.so.${VERSION})
    endif()
    check_runpath(${file})
    run_or_fail("objdump" headers ${OBJDUMP} -p ${package_scratch}/runtime/${file})
    if(NOT headers MATCHES "SONAME +lib${lib}\\.so\\.1\n")
        message(FATAL_ERROR "lib${lib} lacks the SONAME lib${lib}.so.1:\n${headers}")
    endif()
endforeach()

# A client process must not load the hub's library.
run_or_fail("objdump" client_headers ${OBJDUMP} -p ${package_scratch}/runtime/${libdir}/libnorvaIpcClient.so.${VERSION})
if(client_headers MATCHES "NEEDED +libnorvaIpc\\.so")
    message(FATAL_ERROR "libnorvaIpcClient needs the hub's library:\n${client_headers}")
endif()

# The control fields: one source, a Debian revision, the sections and priority
# of policy, dependencies as dpkg-shlibdeps finds them.
run_or_fail("dpkg-deb -f" package_version ${DPKG_DEB} -f ${runtime_deb} Version)
string(STRIP "${package_version}" package_version)
if(NOT package_version MATCHES "^${VERSION}-[0-9]+$")
    message(FATAL_ERROR "the version '${package_version}' lacks a Debian revision after ${VERSION}")
endif()
foreach(check IN ITEMS "runtime;Section;net" "dev;Section;libdevel" "runtime;Priority;optional"
        "dev;Priority;optional" "runtime;Source;norva-ipc" "dev;Source;norva-ipc"
        "dev;Version;${package_version}" "dev;Depends;norva-ipc (= ${package_version})")
    list(GET check 0 package)
    list(GET check 1 field)
    list(GET check 2 expected)
    run_or_fail("dpkg-deb -f" value ${DPKG_DEB} -f ${${package}_deb} ${field})
    string(STRIP "${value}" value)
    if(NOT value STREQUAL expected)
        message(FATAL_ERROR "the ${package} package's ${field} is '${value}', not '${expected}'")
    endif()
endforeach()
run_or_fail("dpkg-deb -f" runtime_depends ${DPKG_DEB} -f ${runtime_deb} Depends)
if(NOT runtime_depends MATCHES "libc6" OR NOT runtime_depends MATCHES "libstdc\\+\\+6")
    message(FATAL_ERROR "norva-ipc must depend on the C and C++ libraries, not '${runtime_depends}'")
endif()
# Other packages may link the public libraries only.
run_or_fail("dpkg-deb -I" shlibs ${DPKG_DEB} -I ${runtime_deb} shlibs)
if(NOT shlibs STREQUAL "libnorvaIpc 1 norva-ipc (>= ${VERSION})\nlibnorvaIpcClient 1 norva-ipc (>= ${VERSION})\n")
    message(FATAL_ERROR "shlibs must name the two public libraries, not:\n${shlibs}")
endif()

# Each package's documents: the machine-readable copyright, and the changelog
# whose entry is the package's version.
foreach(package IN ITEMS norva-ipc norva-ipc-dev)
    file(STRINGS ${root}/usr/share/doc/${package}/copyright copyright_first LIMIT_COUNT 1)
    if(NOT copyright_first STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        message(FATAL_ERROR "the copyright of ${package} is not in the machine-readable format")
    endif()
    run_or_fail("gzip -dc" changelog ${GZIP} -dc ${root}/usr/share/doc/${package}/changelog.Debian.gz)
    if(NOT changelog MATCHES "^norva-ipc \\(${package_version}\\) ")
        message(FATAL_ERROR "the changelog of ${package} does not start at ${package_version}:\n${changelog}")
    endif()
endforeach()

# Installed where they say, the .pc files give nothing but the library: the
# system's directories are left to the compiler.
set(ENV{PKG_CONFIG_LIBDIR} ${root}/${libdir}/pkgconfig)
foreach(module IN ITEMS norvaIpc norvaIpcClient)
    run_or_fail("pkg-config ${module}" flags ${PKG_CONFIG} --cflags --libs ${module})
    run_or_fail("pkg-config ${module}" pc_prefix ${PKG_CONFIG} --variable=prefix ${module})
    string(STRIP "${flags}" flags)
    string(STRIP "${pc_prefix}" pc_prefix)
    if(NOT flags STREQUAL "-l${module}" OR NOT pc_prefix STREQUAL "${INSTALL_PREFIX}")
        message(FATAL_ERROR "pkg-config ${module}: prefix '${pc_prefix}' and flags '${flags}'")
    endif()
endforeach()
unset(ENV{PKG_CONFIG_LIBDIR})
message(STATUS "norva-ipc depends on ${runtime_depends}")

set(ROOT ${root})
set(SCRATCH_DIR ${package_scratch}/consumer)
include(${CMAKE_CURRENT_LIST_DIR}/RunConsumerTest.cmake)
