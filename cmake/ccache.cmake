# Compiles through ccache where what is built is kept between runs: the
# folder that MINGEN_CACHE names (scripts/cache), and MINGEN_NO_KEEP not
# set, as the environment of the configure says. ccache keys each object
# by what the compiler reads, so a kept object is only taken for the same
# compile. Its folder is the cache's ccache/, held to a size of its own,
# so that nothing else prunes it. Paths under the source tree are hashed
# as relative ones, so that clones elsewhere share the objects; the
# compile's folder is not hashed, as every build takes the tree's path
# out of what it writes (-ffile-prefix-map), and a compiler is known by
# its contents, not the time it was installed, as Zig's is a script
# written anew in each build. Its files are made for every later run to
# read, whatever the umask of the first. Included before any target.
set(MINGEN_CCACHE_SIZE 2G)
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT "$ENV{MINGEN_CACHE}" STREQUAL ""
   AND "$ENV{MINGEN_NO_KEEP}" STREQUAL "")
    find_program(MINGEN_CCACHE ccache)
    if(MINGEN_CCACHE)
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
            CCACHE_DIR=$ENV{MINGEN_CACHE}/ccache CCACHE_MAXSIZE=${MINGEN_CCACHE_SIZE}
            CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_COMPILERCHECK=content
            CCACHE_UMASK=022
            ${MINGEN_CCACHE})
    endif()
endif()
