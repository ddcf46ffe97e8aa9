# Compiles through ccache where what is built is kept between runs: the
# folder that MINGEN_CACHE names (scripts/lib/cache-dir), and MINGEN_NO_KEEP not
# set, as the environment of the configure says, and where ccache can
# write there. ccache keys each object by what the compiler reads, so a
# kept object is only taken for the same compile. Its folder is the
# cache's ccache/, held to a size of its own, so that nothing else prunes
# it, and made for every later run to read, whatever the umask of the
# first. A compiler is known by its contents, not the time it was
# installed, as Zig's is a script written anew in each build.
#
# So that clones elsewhere share objects, ccache hands the compiler the
# paths under the source tree relative to the build folder, which must
# then differ from the tree; mingen_prefix_maps, the compiler options that
# take the tree's path out of what a build writes, then maps those too, so
# that an object is the same byte for byte with ccache and without it.
# Included before any target.
set(MINGEN_CCACHE_SIZE 512M)
set(mingen_prefix_maps "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
file(RELATIVE_PATH mingen_tree_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" mingen_tree_from_build "${mingen_tree_from_build}")
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT "$ENV{MINGEN_CACHE}" STREQUAL ""
   AND "$ENV{MINGEN_NO_KEEP}" STREQUAL "" AND mingen_tree_from_build)
    find_program(MINGEN_CCACHE ccache)
    set(dir $ENV{MINGEN_CACHE}/ccache)
    execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} RESULT_VARIABLE failed
        OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
        execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${dir}/.writable RESULT_VARIABLE failed
            OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(failed)
        message(STATUS "${dir} cannot be written here: compiling without ccache")
    elseif(MINGEN_CCACHE)
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_DIR=${dir}
            CCACHE_MAXSIZE=${MINGEN_CCACHE_SIZE} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
            CCACHE_COMPILERCHECK=content CCACHE_UMASK=022 ${MINGEN_CCACHE})
        list(APPEND mingen_prefix_maps "-ffile-prefix-map=${mingen_tree_from_build}/=./")
    endif()
endif()
