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

# The JSON string of s. string(JSON) checks and writes the document, but
# takes each value as JSON text.
function(json out s)
    string(REPLACE "\\" "\\\\" s "${s}")
    string(REPLACE "\"" "\\\"" s "${s}")
    foreach(code RANGE 1 31)
        string(ASCII ${code} c)
        if(s MATCHES "${c}")
            math(EXPR hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
            string(REPLACE "0x" "" hex "${hex}")
            string(LENGTH "${hex}" digits)
            if(digits EQUAL 1)
                set(hex "0${hex}")
            endif()
            string(REPLACE "${c}" "\\u00${hex}" s "${s}")
        endif()
    endforeach()
    set(${out} "\"${s}\"" PARENT_SCOPE)
endfunction()

# Sets the members of the JSON object in the variable obj from pairs of a
# key and a JSON value; an empty value, or an empty array, is left out.
# (ARGV, not ARGN: a list would split a value at its semicolons.)
function(put obj)
    set(o "${${obj}}")
    math(EXPR last "${ARGC} - 1")
    foreach(k RANGE 1 ${last} 2)
        math(EXPR v "${k} + 1")
        if(NOT "${ARGV${v}}" STREQUAL "" AND NOT "${ARGV${v}}" STREQUAL "[]")
            string(JSON o SET "${o}" "${ARGV${k}}" "${ARGV${v}}")
        endif()
    endforeach()
    set(${obj} "${o}" PARENT_SCOPE)
endfunction()

# Appends the JSON value to the JSON array in the variable arr.
function(push arr value)
    string(JSON n LENGTH "${${arr}}")
    string(JSON a SET "${${arr}}" ${n} "${value}")
    set(${arr} "${a}" PARENT_SCOPE)
endfunction()

# The hashes of a file, as CycloneDX lists them.
function(sha256 out file)
    file(SHA256 "${file}" hash)
    set(${out} "[{\"alg\": \"SHA-256\", \"content\": \"${hash}\"}]" PARENT_SCOPE)
endfunction()

# A Debian package's purl, as a JSON string, its version percent-encoded
# as purls need.
function(purl out name version arch)
    string(REPLACE "%" "%25" version "${version}")
    string(REPLACE "+" "%2B" version "${version}")
    string(REPLACE ":" "%3A" version "${version}")
    json(p "pkg:deb/debian/${name}@${version}?arch=${arch}")
    set(${out} "${p}" PARENT_SCOPE)
endfunction()

function(license out expression)
    json(e "${expression}")
    set(${out} "[{\"expression\": ${e}}]" PARENT_SCOPE)
endfunction()

# One library component per package linked in, with the files taken from it.
set(libraries "[]")
foreach(p IN LISTS linked_packages)
    set(files "[]")
    foreach(f IN LISTS linked_${p}_files)
        get_filename_component(n "${f}" NAME)
        json(name "${n}")
        json(ref "file:${f}")
        sha256(hashes "${f}")
        set(c "{}")
        put(c type "\"file\"" bom-ref "${ref}" name "${name}" hashes "${hashes}")
        push(files "${c}")
    endforeach()
    purl(source_purl ${linked_${p}_source} ${linked_${p}_source_version} source)
    json(source_name "${linked_${p}_source}")
    json(source_version "${linked_${p}_source_version}")
    set(source "{}")
    put(source type "\"library\"" name "${source_name}" version "${source_version}"
        purl "${source_purl}")
    purl(package_purl ${linked_${p}_name} ${linked_${p}_version} ${linked_${p}_arch})
    json(name "${linked_${p}_name}")
    json(version "${linked_${p}_version}")
    license(licenses "${linked_${p}_license}")
    set(c "{}")
    put(c type "\"library\"" bom-ref "${package_purl}" name "${name}" version "${version}"
        purl "${package_purl}" licenses "${licenses}" pedigree "{\"ancestors\": [${source}]}"
        components "${files}")
    push(libraries "${c}")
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
    set(needs "[]")
    set(refs "[]")
    string(REPLACE ", " ";" depends "${depends}")
    foreach(d IN LISTS depends)
        if(NOT d MATCHES "^([a-z0-9.+-]+)")
            message(FATAL_ERROR "${artifact}: cannot read the dependency ${d}")
        endif()
        json(ref "pkg:deb/debian/${CMAKE_MATCH_1}?arch=${deb_arch}")
        json(name "${CMAKE_MATCH_1}")
        json(relation "${d}")
        set(c "{}")
        put(c type "\"library\"" bom-ref "${ref}" name "${name}" scope "\"required\""
            purl "${ref}" properties "[{\"name\": \"Depends\", \"value\": ${relation}}]")
        push(needs "${c}")
        push(refs "${ref}")
    endforeach()

    json(version "${CPACK_PACKAGE_VERSION}")
    json(name "${program_name}")
    sha256(hashes ${programs})
    license(mit "MIT")
    set(program "{}")
    put(program type "\"application\"" bom-ref "\"program\"" name "${name}" version "${version}"
        licenses "${mit}" hashes "${hashes}" components "${libraries}")
    set(components "[${program}]")
    string(JSON count LENGTH "${needs}")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON c GET "${needs}" ${i})
            push(components "${c}")
        endforeach()
    endif()

    json(name "${artifact}")
    sha256(hashes ${package})
    set(component "{}")
    put(component type "\"file\"" bom-ref "\"artifact\"" name "${name}" version "${version}"
        hashes "${hashes}")
    json(cmake_version "${CMAKE_VERSION}")
    set(metadata "{}")
    put(metadata timestamp "\"${now}\""
        tools "{\"components\": [{\"type\": \"application\", \"name\": \"cmake\", \"version\": ${cmake_version}}]}"
        component "${component}")
    set(program_needs "{\"ref\": \"program\"}")
    put(program_needs dependsOn "${refs}")

    set(bom "{}")
    put(bom bomFormat "\"CycloneDX\"" specVersion "\"1.6\"" version 1 metadata "${metadata}"
        components "${components}" dependencies "[${program_needs}]")
    # Beside the package where CPack puts it, not in its staging area.
    file(WRITE ${CPACK_PACKAGE_DIRECTORY}/${artifact}.cdx.json "${bom}\n")
    file(REMOVE_RECURSE ${tree})
endforeach()
