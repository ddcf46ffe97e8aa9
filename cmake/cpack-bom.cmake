# Run by CPack once a package is made and normalized (CPACK_POST_BUILD_SCRIPTS):
# writes PACKAGE.cdx.json beside each package, its bill of materials in
# CycloneDX 1.6 JSON. It names the package and the program in it, each by
# its SHA-256, and what the program's link took in of others' code (the
# linker's map, cmake/linked.cmake): for each Debian package, its exact
# version, purl, licence, the source package and version it was built from
# and each file taken with its hash. A .deb's run-time dependencies, from
# its Depends, are dependencies of the program, not its contents. No clock
# and no random serial: the time is SOURCE_DATE_EPOCH's, as in the package.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/linked.cmake)
linked(${CPACK_MINGEN_MAP})

# A JSON string of s.
function(json out s)
    string(REPLACE "\\" "\\\\" s "${s}")
    string(REPLACE "\"" "\\\"" s "${s}")
    set(${out} "\"${s}\"" PARENT_SCOPE)
endfunction()

# A JSON object at the given indent, from pairs of a key and a JSON value;
# a value that is empty is left out.
function(object out indent)
    set(pad "${indent}  ")
    set(members "")
    while(ARGN)
        list(POP_FRONT ARGN key value)
        if(NOT value STREQUAL "")
            list(APPEND members "${pad}\"${key}\": ${value}")
        endif()
    endwhile()
    list(JOIN members ",\n" body)
    set(${out} "{\n${body}\n${indent}}" PARENT_SCOPE)
endfunction()

# A JSON array at the given indent of JSON values, or "" for none.
function(array out indent)
    if(NOT ARGN)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    list(JOIN ARGN ",\n${indent}  " body)
    set(${out} "[\n${indent}  ${body}\n${indent}]" PARENT_SCOPE)
endfunction()

function(sha256 out file indent)
    file(SHA256 "${file}" hash)
    object(h "${indent}  " alg "\"SHA-256\"" content "\"${hash}\"")
    array(a "${indent}" "${h}")
    set(${out} "${a}" PARENT_SCOPE)
endfunction()

# A Debian package's purl, its version percent-encoded as purls need.
function(purl out name version arch)
    string(REPLACE "%" "%25" version "${version}")
    string(REPLACE "+" "%2B" version "${version}")
    string(REPLACE ":" "%3A" version "${version}")
    set(${out} "pkg:deb/debian/${name}@${version}?arch=${arch}" PARENT_SCOPE)
endfunction()

function(license out expression indent)
    json(e "${expression}")
    object(l "${indent}  " expression "${e}")
    array(a "${indent}" "${l}")
    set(${out} "${a}" PARENT_SCOPE)
endfunction()

# One library component per package linked in, at depth 3 (in the program,
# in the package), each with the files taken from it.
set(i3 "        ")
set(libraries "")
foreach(p IN LISTS linked_packages)
    set(files "")
    foreach(f IN LISTS linked_${p}_files)
        get_filename_component(n "${f}" NAME)
        json(name "${n}")
        json(ref "file:${f}")
        sha256(hashes "${f}" "${i3}      ")
        object(c "${i3}    " type "\"file\"" bom-ref "${ref}" name "${name}" hashes "${hashes}")
        list(APPEND files "${c}")
    endforeach()
    array(files "${i3}  " ${files})
    purl(source_purl ${linked_${p}_source} ${linked_${p}_source_version} source)
    json(source_purl "${source_purl}")
    json(source_version "${linked_${p}_source_version}")
    object(source "${i3}      " type "\"library\"" name "\"${linked_${p}_source}\""
        version "${source_version}" purl "${source_purl}")
    array(ancestors "${i3}    " "${source}")
    object(pedigree "${i3}  " ancestors "${ancestors}")
    purl(package_purl ${linked_${p}_name} ${linked_${p}_version} ${linked_${p}_arch})
    json(package_purl "${package_purl}")
    json(version "${linked_${p}_version}")
    license(licenses "${linked_${p}_license}" "${i3}  ")
    object(c "${i3}" type "\"library\"" bom-ref "${package_purl}"
        name "\"${linked_${p}_name}\"" version "${version}" purl "${package_purl}"
        licenses "${licenses}" pedigree "${pedigree}" components "${files}")
    list(APPEND libraries "${c}")
endforeach()

string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(artifact "${package}" NAME)
    set(tree ${package}.bom)
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree})
    if(package MATCHES "\\.deb$")
        execute_process(COMMAND dpkg-deb -x ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND dpkg-deb -f ${package} Depends
            OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND dpkg-deb -f ${package} Architecture
            OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    else()
        execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package}
            WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
        set(depends "")
    endif()
    file(GLOB_RECURSE programs "${tree}/*/mingen" "${tree}/*/mingen.exe")
    list(LENGTH programs count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${artifact} holds ${count} programs, not one: ${programs}")
    endif()
    get_filename_component(program_name ${programs} NAME)

    # What the program needs at run time and the package does not hold.
    set(needs "")
    set(refs "")
    string(REPLACE ", " ";" depends "${depends}")
    foreach(d IN LISTS depends)
        if(NOT d MATCHES "^([a-z0-9.+-]+)")
            message(FATAL_ERROR "${artifact}: cannot read the dependency ${d}")
        endif()
        set(ref "pkg:deb/debian/${CMAKE_MATCH_1}?arch=${deb_arch}")
        json(relation "${d}")
        object(prop "        " name "\"Depends\"" value "${relation}")
        array(props "      " "${prop}")
        object(c "    " type "\"library\"" bom-ref "\"${ref}\"" name "\"${CMAKE_MATCH_1}\""
            scope "\"required\"" purl "\"${ref}\"" properties "${props}")
        list(APPEND needs "${c}")
        list(APPEND refs "\"${ref}\"")
    endforeach()

    sha256(program_hashes ${programs} "      ")
    array(contents "      " ${libraries})
    license(mit "MIT" "      ")
    object(program "    " type "\"application\"" bom-ref "\"program\""
        name "\"${program_name}\"" version "\"${CPACK_PACKAGE_VERSION}\""
        licenses "${mit}" hashes "${program_hashes}" components "${contents}")
    array(components "  " "${program}" ${needs})

    sha256(artifact_hashes ${package} "      ")
    object(component "    " type "\"file\"" bom-ref "\"artifact\"" name "\"${artifact}\""
        version "\"${CPACK_PACKAGE_VERSION}\"" hashes "${artifact_hashes}")
    object(tool "        " type "\"application\"" name "\"cmake\""
        version "\"${CMAKE_VERSION}\"")
    array(tool "      " "${tool}")
    object(tools "    " components "${tool}")
    object(metadata "  " timestamp "\"${now}\"" tools "${tools}" component "${component}")

    array(refs "      " ${refs})
    object(program_needs "    " ref "\"program\"" dependsOn "${refs}")
    array(dependencies "  " "${program_needs}")

    object(bom "" bomFormat "\"CycloneDX\"" specVersion "\"1.6\"" version 1
        metadata "${metadata}" components "${components}" dependencies "${dependencies}")
    # Beside the package where CPack puts it, not in its staging area.
    file(WRITE ${CPACK_PACKAGE_DIRECTORY}/${artifact}.cdx.json "${bom}\n")
    file(REMOVE_RECURSE ${tree})
endforeach()
