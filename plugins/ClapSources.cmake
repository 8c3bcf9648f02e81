# Where the CLAP plug-in's sources come from: clap-juce-extensions at a pinned
# commit, with the CLAP headers and clap-helpers that it pins as submodules.
# These libraries are not in Debian, and nothing of them is kept in this tree.
#
# - QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR names a tree on disk (offline machines
#   and CI). It wins whenever it is given.
# - Otherwise, unless QUILLMERE_CLAP_FETCH is turned off, configure fetches the
#   pinned commits with git into the build folder, after checking with a short
#   timeout that the repository answers at all; a fetched tree is kept and
#   used again without the network.
# - Where neither gives a tree, the VST3 and the standalone program build
#   alone, and configure says why the CLAP plug-in is not built and what to do,
#   also in <build>/clap-not-built.txt, which the scripts read for their
#   summaries ("kind=", "reason=" and "remedy=" lines).
#
# Only what worked is remembered: a folder that holds no usable tree is
# dropped from the cache, so that the next configure fetches or takes the next
# folder given, and the outcome of a fetch is never cached at all.

set(QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR "" CACHE PATH
    "clap-juce-extensions source tree, holding clap-libs/clap and clap-libs/clap-helpers")

# Build folders configured while fetching had to be asked for hold an OFF that
# nobody chose: they follow the default now.
get_property(quillmere_clap_fetch_help CACHE QUILLMERE_CLAP_FETCH PROPERTY HELPSTRING)
if(quillmere_clap_fetch_help STREQUAL
       "Download clap-juce-extensions and the CLAP libraries it pins when no source tree is given"
   AND NOT QUILLMERE_CLAP_FETCH)
    unset(QUILLMERE_CLAP_FETCH CACHE)
endif()
option(QUILLMERE_CLAP_FETCH
    "Fetch clap-juce-extensions and the CLAP libraries it pins with git when no source tree is given" ON)
option(QUILLMERE_REQUIRE_CLAP "Fail the configure step when the CLAP plug-in cannot be built" OFF)

set(QUILLMERE_CLAP_REPOSITORY "https://github.com/free-audio/clap-juce-extensions.git")
set(QUILLMERE_CLAP_COMMIT "51a9359315298de632cf44e9d7524940868441e6")
set(QUILLMERE_CLAP_REACH_TIMEOUT 10)
# The build's own tests point the fetch at a local repository and shorten the
# wait; nothing else sets these.
foreach(quillmere_clap_setting REPOSITORY COMMIT REACH_TIMEOUT)
    if(DEFINED QUILLMERE_CLAP_TEST_${quillmere_clap_setting})
        set(QUILLMERE_CLAP_${quillmere_clap_setting} "${QUILLMERE_CLAP_TEST_${quillmere_clap_setting}}")
    endif()
endforeach()

# Whether <dir> holds the three parts the plug-in is built from.
function(_quillmere_clap_tree_complete dir result)
    if(EXISTS "${dir}/cmake/ClapTargetHelpers.cmake"
       AND EXISTS "${dir}/clap-libs/clap/include/clap/clap.h"
       AND EXISTS "${dir}/clap-libs/clap-helpers/include/clap/helpers/plugin.hh")
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The line of git's error output that says what went wrong: its first, as
# the lines after it say what git gave up on as a result.
function(_quillmere_git_complaint text result)
    string(REPLACE "\n" ";" lines "${text}")
    set(complaint "")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line AND NOT line MATCHES "^warning: ")
            string(REGEX REPLACE "^(fatal|error): " "" complaint "${line}")
            break()
        endif()
    endforeach()
    if(complaint STREQUAL "")
        set(complaint "git gave no reason")
    endif()
    set(${result} "${complaint}" PARENT_SCOPE)
endfunction()

# Sets <result> to "certificate" when git's complaint says that the server's
# certificate could not be verified (no certificate authorities installed, a
# proxy that presents its own, a wrong clock), to "tls" when the secure
# connection failed otherwise, and to "" for anything else. The server answered
# in both cases: the machine is online, and the remedy lies on it.
function(_quillmere_secure_connection_kind complaint result)
    if(complaint MATCHES "[Cc]ertificate|CAfile|CA cert|issuer")
        set(${result} certificate PARENT_SCOPE)
    elseif(complaint MATCHES "gnutls|GnuTLS|SSL|TLS|[Hh]andshake")
        set(${result} tls PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

# Runs git with the given arguments in <directory>; sets <problem> to what
# went wrong, or "".
function(_quillmere_git directory problem)
    execute_process(COMMAND "${GIT_EXECUTABLE}" ${ARGN}
        WORKING_DIRECTORY "${directory}" TIMEOUT 900
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaint)
    if(result EQUAL 0)
        set(${problem} "" PARENT_SCOPE)
    elseif(result MATCHES "timeout")
        set(${problem} "git took longer than 900 s" PARENT_SCOPE)
    else()
        _quillmere_git_complaint("${complaint}" complaint)
        set(${problem} "${complaint}" PARENT_SCOPE)
    endif()
endfunction()

# Says whether the tree in the folder given is the pinned one: a git checkout
# of clap-juce-extensions at another commit, or with a submodule at another
# commit than the pinned one records, is built from anyway (it may be chosen on
# purpose), with a warning; a folder that is not a checkout of its own cannot
# be checked, and a note says so.
function(_quillmere_check_given_clap_tree dir)
    find_package(Git QUIET)
    set(unchecked "CLAP plug-in: ${dir} is not a git checkout, so its version cannot be checked; it is taken for clap-juce-extensions at commit ${QUILLMERE_CLAP_COMMIT}")
    if(NOT GIT_FOUND)
        message(STATUS "${unchecked} (git is not installed)")
        return()
    endif()
    # A copy inside another checkout must not answer for that one.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${dir}" rev-parse --show-toplevel
        RESULT_VARIABLE result OUTPUT_VARIABLE toplevel ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${dir}" real_dir)
    if(NOT result EQUAL 0 OR toplevel STREQUAL "")
        message(STATUS "${unchecked}")
        return()
    endif()
    file(REAL_PATH "${toplevel}" real_toplevel)
    if(NOT real_toplevel STREQUAL real_dir)
        message(STATUS "${unchecked}")
        return()
    endif()

    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${dir}" rev-parse HEAD
        OUTPUT_VARIABLE head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(differences "")
    if(NOT head STREQUAL QUILLMERE_CLAP_COMMIT)
        list(APPEND differences "it is at commit ${head}, not at the pinned ${QUILLMERE_CLAP_COMMIT}")
    endif()
    # "+" marks a submodule at another commit than the checkout records, "-"
    # one not checked out.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${dir}" submodule status -- clap-libs/clap clap-libs/clap-helpers
        OUTPUT_VARIABLE submodules ERROR_QUIET)
    string(REPLACE "\n" ";" submodules "${submodules}")
    foreach(line IN LISTS submodules)
        if(line MATCHES "^[-+][0-9a-f]+ ([^ ]+)")
            list(APPEND differences "its submodule ${CMAKE_MATCH_1} is not at the commit that its checkout pins")
        endif()
    endforeach()
    if(differences)
        list(JOIN differences "; " differences)
        message(WARNING "The CLAP plug-in is built from ${dir}, which does not hold the pinned sources: ${differences}.\n"
            "To build the sources this instrument is tested with: git -C \"${dir}\" checkout ${QUILLMERE_CLAP_COMMIT} && "
            "git -C \"${dir}\" submodule update --init -- clap-libs/clap clap-libs/clap-helpers")
    else()
        message(STATUS "CLAP plug-in: ${dir} is a git checkout at the pinned commit ${QUILLMERE_CLAP_COMMIT}")
    endif()
endfunction()

# Fetches the pinned tree into <destination>, or reuses one fetched before.
# Sets <out_dir> to the tree, or <out_kind> and <out_reason> to why there is none.
function(_quillmere_fetch_clap destination out_dir out_kind out_reason)
    set(${out_dir} "" PARENT_SCOPE)
    set(stamp "${destination}/.quillmere-fetched-commit")
    _quillmere_clap_tree_complete("${destination}" complete)
    if(complete AND EXISTS "${stamp}")
        file(READ "${stamp}" fetched)
        string(STRIP "${fetched}" fetched)
        if(fetched STREQUAL QUILLMERE_CLAP_COMMIT)
            set(${out_dir} "${destination}" PARENT_SCOPE)
            return()
        endif()
    endif()

    find_package(Git QUIET)
    if(NOT GIT_FOUND)
        set(${out_kind} no-git PARENT_SCOPE)
        set(${out_reason} "git is not installed, and fetching the sources needs it" PARENT_SCOPE)
        return()
    endif()

    # A repository that asks for credentials has no answer for a build.
    set(ENV{GIT_TERMINAL_PROMPT} 0)
    execute_process(COMMAND "${GIT_EXECUTABLE}" ls-remote "${QUILLMERE_CLAP_REPOSITORY}" HEAD
        TIMEOUT ${QUILLMERE_CLAP_REACH_TIMEOUT}
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaint)
    if(NOT result EQUAL 0)
        if(result MATCHES "timeout")
            set(${out_kind} unreachable PARENT_SCOPE)
            set(${out_reason}
                "${QUILLMERE_CLAP_REPOSITORY} did not answer within ${QUILLMERE_CLAP_REACH_TIMEOUT} s" PARENT_SCOPE)
            return()
        endif()
        _quillmere_git_complaint("${complaint}" complaint)
        _quillmere_secure_connection_kind("${complaint}" kind)
        if(kind STREQUAL "certificate")
            set(reason "${QUILLMERE_CLAP_REPOSITORY} answered, but its certificate could not be verified: ${complaint}")
        elseif(kind STREQUAL "tls")
            set(reason "${QUILLMERE_CLAP_REPOSITORY} answered, but no secure (TLS) connection could be made: ${complaint}")
        else()
            set(kind unreachable)
            set(reason "${QUILLMERE_CLAP_REPOSITORY} cannot be reached: ${complaint}")
        endif()
        set(${out_kind} ${kind} PARENT_SCOPE)
        set(${out_reason} "${reason}" PARENT_SCOPE)
        return()
    endif()

    # Fetched beside the destination, which only a complete tree replaces.
    set(partial "${destination}.partial")
    file(REMOVE_RECURSE "${partial}")
    get_filename_component(parent "${partial}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    set(problem "")
    _quillmere_git("${parent}" problem clone --quiet --no-checkout "${QUILLMERE_CLAP_REPOSITORY}" "${partial}")
    if(NOT problem)
        _quillmere_git("${partial}" problem checkout --quiet --detach "${QUILLMERE_CLAP_COMMIT}")
    endif()
    if(NOT problem)
        _quillmere_git("${partial}" problem submodule --quiet update --init -- clap-libs/clap clap-libs/clap-helpers)
    endif()
    if(NOT problem)
        _quillmere_clap_tree_complete("${partial}" complete)
        if(NOT complete)
            set(problem "the tree at that commit lacks clap-libs/clap or clap-libs/clap-helpers")
        endif()
    endif()
    if(problem)
        file(REMOVE_RECURSE "${partial}")
        # The submodules may live on other hosts, whose certificates may fail.
        _quillmere_secure_connection_kind("${problem}" kind)
        if(NOT kind)
            set(kind fetch-failed)
        endif()
        set(${out_kind} ${kind} PARENT_SCOPE)
        set(${out_reason}
            "fetching ${QUILLMERE_CLAP_REPOSITORY} at ${QUILLMERE_CLAP_COMMIT} failed: ${problem}" PARENT_SCOPE)
        return()
    endif()

    file(REMOVE_RECURSE "${destination}")
    file(RENAME "${partial}" "${destination}")
    file(WRITE "${stamp}" "${QUILLMERE_CLAP_COMMIT}\n")
    set(${out_dir} "${destination}" PARENT_SCOPE)
endfunction()

# Sets <result> to the clap-juce-extensions tree to build the CLAP plug-in
# from, or to "" after saying why there is none (an error when
# QUILLMERE_REQUIRE_CLAP is on).
function(quillmere_clap_sources result)
    set(status_file "${CMAKE_BINARY_DIR}/clap-not-built.txt")
    file(REMOVE "${status_file}")
    set(sources "")
    set(origin "")
    set(tree "a clap-juce-extensions tree at commit ${QUILLMERE_CLAP_COMMIT} with its submodules clap-libs/clap and clap-libs/clap-helpers")

    if(QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR)
        _quillmere_clap_tree_complete("${QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR}" complete)
        if(complete)
            set(sources "${QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR}")
            _quillmere_check_given_clap_tree("${sources}")
        else()
            set(kind bad-folder)
            set(reason "QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR (${QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR}) holds no clap-juce-extensions tree with clap-libs/clap and clap-libs/clap-helpers")
            set(remedy "give the folder of ${tree} in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR, or leave it out to fetch the sources (the folder is forgotten now)")
            unset(QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR CACHE)
        endif()
    elseif(QUILLMERE_CLAP_FETCH)
        _quillmere_fetch_clap("${CMAKE_BINARY_DIR}/clap-sources/clap-juce-extensions" sources kind reason)
        set(origin " (fetched from ${QUILLMERE_CLAP_REPOSITORY} at ${QUILLMERE_CLAP_COMMIT})")
        if(kind STREQUAL "no-git")
            set(remedy "install git and build again, or give the folder of ${tree} in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR")
        elseif(kind STREQUAL "certificate")
            set(remedy "install the certificate authorities that git checks servers against (sudo apt-get install ca-certificates, which scripts/install-deps.sh does) and build again; behind a proxy that shows its own certificate, add its authority to them (/usr/local/share/ca-certificates, then sudo update-ca-certificates); a wrong system clock also fails the check; or give the folder of ${tree} in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR")
        elseif(kind STREQUAL "tls")
            set(remedy "find what breaks HTTPS between this machine and ${QUILLMERE_CLAP_REPOSITORY} (a proxy or firewall that intercepts it, git's http.proxy or http.sslVersion settings) and build again, or give the folder of ${tree} in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR")
        else()
            set(remedy "build again where ${QUILLMERE_CLAP_REPOSITORY} can be reached, or give the folder of ${tree} in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR")
        endif()
    else()
        set(kind fetch-off)
        set(reason "no clap-juce-extensions folder is given and fetching is turned off (QUILLMERE_CLAP_FETCH=OFF)")
        set(remedy "turn QUILLMERE_CLAP_FETCH on, or give the folder of ${tree} in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR")
    endif()

    if(sources)
        message(STATUS "CLAP plug-in: built from ${sources}${origin}")
    elseif(QUILLMERE_REQUIRE_CLAP)
        message(FATAL_ERROR "The CLAP plug-in is required but cannot be built: ${reason}.\nTo build it: ${remedy}.")
    else()
        file(WRITE "${status_file}" "kind=${kind}\nreason=${reason}\nremedy=${remedy}\n")
        if(kind STREQUAL "fetch-off")
            message(STATUS "CLAP plug-in not built: ${reason}")
        else()
            message(WARNING "The CLAP plug-in is not built: ${reason}.\nTo build it: ${remedy}.")
        endif()
    endif()
    set(${result} "${sources}" PARENT_SCOPE)
endfunction()
