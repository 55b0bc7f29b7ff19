# Installs the build into a scratch root (DESTDIR), builds the consumer host and
# the consumer client against it with find_package (and once more each with
# pkg-config's flags, the root as its sysroot), and runs them.
# Called by CTest with -DBUILD_DIR -DSCRATCH_DIR -DCONSUMER_SOURCE_DIR -DLIBDIR
# -DINSTALL_PREFIX -DGENERATOR -DCXX_COMPILER -DCXX_FLAGS -DEXE_LINKER_FLAGS
# -DBUILD_TYPE; with -DROOT, it uses the root already there (unpacked packages)
# instead.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ROOT)
    set(root ${ROOT})
else()
    set(root ${SCRATCH_DIR}/root)
endif()
set(prefix ${root}${INSTALL_PREFIX})
# Short, under /tmp: a socket path has room for about 107 bytes.
string(RANDOM LENGTH 10 suffix)
set(runtime_dir /tmp/norva-consumer-${suffix})
file(REMOVE_RECURSE ${SCRATCH_DIR})

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE ${runtime_dir})
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    message(STATUS "${what}: ok")
endfunction()

if(NOT DEFINED ROOT)
    run_step("install" ${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR})
endif()
run_step("configure the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${SCRATCH_DIR}/build
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
run_step("build the consumer" ${CMAKE_COMMAND} --build ${SCRATCH_DIR}/build)
run_step("run the consumer" ${CMAKE_COMMAND} -E env NORVA_IPC_DIR=${runtime_dir}
    ${SCRATCH_DIR}/build/norva_consumer_host)
run_step("run the consumer client" ${CMAKE_COMMAND} -E env NORVA_IPC_DIR=${runtime_dir}
    ${SCRATCH_DIR}/build/norva_consumer_client)

find_program(PKG_CONFIG pkg-config REQUIRED)
# The .pc files name the real prefix; the sysroot puts the root before it.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${EXE_LINKER_FLAGS}")
# Builds the source with the flags of the pkg-config module alone, and runs it.
function(build_and_run_with_pkg_config module source program)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${module} RESULT_VARIABLE result
        OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config ${module} failed (${result})")
    endif()
    separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
    run_step("build ${program} with pkg-config" ${CXX_COMPILER} -std=c++17 ${cxx_flags}
        ${CONSUMER_SOURCE_DIR}/${source} ${pc_flags} -o ${SCRATCH_DIR}/${program})
    run_step("run ${program}" ${CMAKE_COMMAND} -E env NORVA_IPC_DIR=${runtime_dir}
        LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${SCRATCH_DIR}/${program})
endfunction()
build_and_run_with_pkg_config(norvaIpc ConsumerHost.cpp norva_consumer_host_pc)
build_and_run_with_pkg_config(norvaIpcClient ConsumerClient.cpp norva_consumer_client_pc)
file(REMOVE_RECURSE ${runtime_dir})
