# GoogleTest built from its sources, MINGEN_GTEST_SOURCE, with a build's
# own compiler and flags, as a cross build's tests need it: built once for
# each key of what decides its objects, installed into a folder of that
# key in MINGEN_GTEST_KEPT, and found there by every later build with the
# same key, wherever its tree is. The key covers the compiler (its path,
# its version as it prints it, and the time its files were installed,
# which a Debian update changes), the toolchain files and what they are
# told (the architecture, Zig's target and the version Zig's lock file
# pins), the build type and flags, GoogleTest's sources, CMake's version
# and this file. Only the tests link it, so it enters no package.
# Included by tests/CMakeLists.txt.
#
# mingen_kept_gtest(dir) builds it where its key has no folder yet, under a
# lock that builds of the same key share, and sets dir to the folder.

# Keys unused for this many days are removed, so that old compilers' builds
# do not pile up.
set(mingen_gtest_kept_days 30)

function(mingen_gtest_key out)
    set(in "cmake ${CMAKE_VERSION}\n")
    file(SHA256 ${CMAKE_CURRENT_FUNCTION_LIST_FILE} recipe)
    string(APPEND in "recipe ${recipe}\n")
    file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${MINGEN_GTEST_SOURCE}
        ${MINGEN_GTEST_SOURCE}/*)
    list(SORT sources)
    foreach(f IN LISTS sources)
        file(SHA256 ${MINGEN_GTEST_SOURCE}/${f} hash)
        string(APPEND in "source ${f} ${hash}\n")
    endforeach()

    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE version
        ERROR_QUIET)
    string(APPEND in "compiler ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ID} "
        "${CMAKE_CXX_COMPILER_VERSION}\n${version}\n")
    set(programs ${CMAKE_CXX_COMPILER})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=cc1plus
            OUTPUT_VARIABLE cc1plus OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        list(APPEND programs ${cc1plus})
    endif()
    # This machine's compiler by its path and the time its files were
    # installed, which a Debian update changes; the build's own wrapper of
    # a compiler (Zig's) by what it runs.
    foreach(program IN LISTS programs)
        if(EXISTS "${program}")
            file(REAL_PATH "${program}" real)
            string(FIND "${real}" "${CMAKE_BINARY_DIR}/" in_build)
            if(in_build EQUAL 0)
                file(READ "${real}" wrapper)
                string(APPEND in "program ${real}\n${wrapper}\n")
            else()
                file(TIMESTAMP "${real}" installed "%s" UTC)
                string(APPEND in "program ${real} ${installed}\n")
            endif()
        endif()
    endforeach()

    set(toolchain ${CMAKE_TOOLCHAIN_FILE})
    foreach(file IN LISTS toolchain)
        if(EXISTS "${file}")
            file(READ "${file}" text)
            string(APPEND in "toolchain ${file}\n${text}\n")
            # The toolchain files it includes from beside it.
            string(REGEX MATCHALL "include\\(\\\${CMAKE_CURRENT_LIST_DIR}/[^)]+\\)" included
                "${text}")
            get_filename_component(dir "${file}" DIRECTORY)
            foreach(i IN LISTS included)
                string(REGEX REPLACE "^include\\(\\\${CMAKE_CURRENT_LIST_DIR}/([^)]+)\\)$"
                    "${dir}/\\1" i "${i}")
                list(APPEND toolchain "${i}")
            endforeach()
        endif()
    endforeach()
    if(MINGEN_ZIG_TARGET)
        file(READ ${PROJECT_SOURCE_DIR}/scripts/zig/package-lock.json lock)
        string(APPEND in "zig ${lock}\n")
    endif()
    string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
    foreach(var DEB_HOST_ARCH MINGEN_ZIG_TARGET CMAKE_SYSTEM_NAME CMAKE_SYSTEM_PROCESSOR
            CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${type} CMAKE_CXX_EXTENSIONS)
        string(APPEND in "${var}=${${var}}\n")
    endforeach()
    # Not where the tree is, which differs from clone to clone.
    string(REPLACE "${CMAKE_BINARY_DIR}" "<build>" in "${in}")
    string(REPLACE "${PROJECT_SOURCE_DIR}" "<source>" in "${in}")
    string(SHA256 key "${in}")
    string(SUBSTRING ${key} 0 16 key)
    set(${out} ${key} PARENT_SCOPE)
endfunction()

function(mingen_kept_gtest out)
    mingen_gtest_key(key)
    set(kept ${MINGEN_GTEST_KEPT})
    set(dir ${kept}/${key})
    file(MAKE_DIRECTORY ${kept})
    file(LOCK ${kept}/${key}.lock GUARD FUNCTION TIMEOUT 1200)
    if(NOT EXISTS ${dir}/lib/cmake/GTest/GTestConfig.cmake)
        message(STATUS "GoogleTest for this compiler and these flags is built once, into ${dir}")
        set(work ${CMAKE_CURRENT_BINARY_DIR}/gtest-kept)
        file(REMOVE_RECURSE ${work} ${dir}.new)
        set(args -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
            -DCMAKE_CXX_EXTENSIONS=${CMAKE_CXX_EXTENSIONS} -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
            -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_PREFIX=${dir}.new)
        if(CMAKE_TOOLCHAIN_FILE)
            list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
        endif()
        foreach(var DEB_HOST_ARCH MINGEN_ZIG_TARGET)
            if(DEFINED ${var})
                list(APPEND args -D${var}=${${var}})
            endif()
        endforeach()
        foreach(step IN ITEMS configure build install)
            if(step STREQUAL "configure")
                set(command ${CMAKE_COMMAND} -S ${MINGEN_GTEST_SOURCE} -B ${work}
                    -G ${CMAKE_GENERATOR} ${args})
            elseif(step STREQUAL "build")
                set(command ${CMAKE_COMMAND} --build ${work})
            else()
                set(command ${CMAKE_COMMAND} --install ${work})
            endif()
            execute_process(COMMAND ${command} OUTPUT_VARIABLE log ERROR_VARIABLE log
                RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "GoogleTest's ${step} for ${dir} failed:\n${log}")
            endif()
        endforeach()
        # What a build cut short left of its folder goes first.
        file(REMOVE_RECURSE ${dir})
        file(RENAME ${dir}.new ${dir})
        file(REMOVE_RECURSE ${work})
    endif()
    file(TOUCH ${dir}/used)

    # Each stale key under its own lock, where no build holds it, moved out
    # of its place before it is removed.
    string(TIMESTAMP now "%s" UTC)
    math(EXPR stale "${now} - ${mingen_gtest_kept_days} * 86400")
    file(GLOB others LIST_DIRECTORIES true ${kept}/*)
    foreach(other IN LISTS others)
        if(NOT IS_DIRECTORY ${other} OR NOT EXISTS ${other}/used OR other STREQUAL dir)
            continue()
        endif()
        file(TIMESTAMP ${other}/used used "%s" UTC)
        if(used LESS stale)
            file(LOCK ${other}.lock GUARD FUNCTION TIMEOUT 0 RESULT_VARIABLE held)
            if(held EQUAL 0)
                file(RENAME ${other} ${other}.stale)
                file(REMOVE_RECURSE ${other}.stale)
            endif()
        endif()
    endforeach()
    set(${out} ${dir} PARENT_SCOPE)
endfunction()
