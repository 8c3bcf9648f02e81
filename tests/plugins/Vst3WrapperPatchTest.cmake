# The build's fixes of JUCE's VST3 wrapper: each patch applies to the installed
# JUCE, and a patch that no longer matches is refused whole, never applied in
# part. Then the configure step itself, on a probe project, against fake JUCE
# trees: the wrapper where JUCE 7.0.5 keeps it, where later JUCE keeps it
# (juce_audio_plugin_client_VST3.cpp itself), a later JUCE that mended one of
# the faults, and one whose wrapper is nowhere to be found. Configure never
# fails for another JUCE; it applies what matches and names what is left
# unprotected.
#
#   cmake -DPATCH_SCRIPT=<PatchJuceVst3Wrapper.cmake> -DPLUGIN_CLIENT=<installed
#         juce_audio_plugin_client folder> -DPROBE=<tests/plugins/vst3-wrapper-patch>
#         -DWORK=<scratch folder> -DGENERATOR=<generator> -DMAKE_PROGRAM=<program>
#         -P Vst3WrapperPatchTest.cmake
cmake_minimum_required(VERSION 3.22)
include("${PATCH_SCRIPT}")
get_filename_component(patch_dir "${PATCH_SCRIPT}" DIRECTORY)

set(failures 0)
macro(fail)
    message(SEND_ERROR ${ARGN})
    math(EXPR failures "${failures} + 1")
endmacro()

# What each fix leaves in the wrapper's text.
set(mark_state-section "isReadablePrivateData (buffer + privateDataStart, privateDataSize)")
set(mark_midi-data "MidiEventList::toMidiBuffer (midiBuffer, events);")
set(mark_midi-mapping "isPositiveAndBelow ((int) midiControllerNumber, (int) Vst::kCountCtrlNumber)")

function(expect_marks text applied what)
    foreach(fix IN LISTS QUILLMERE_VST3_WRAPPER_FIXES)
        string(FIND "${text}" "${mark_${fix}}" at)
        if(fix IN_LIST applied AND at EQUAL -1)
            message(SEND_ERROR "${what}: the fix ${fix} is missing from the text")
        elseif(NOT fix IN_LIST applied AND NOT at EQUAL -1)
            message(SEND_ERROR "${what}: the fix ${fix} is in the text, though it was not to apply")
        endif()
    endforeach()
endfunction()

#==============================================================================
# The installed JUCE: everything applies, each patch once and whole.
set(wrapper "${PLUGIN_CLIENT}/VST3/juce_VST3_Wrapper.cpp")
file(READ "${wrapper}" original)

quillmere_patch_vst3_wrapper("${PLUGIN_CLIENT}" "${patch_dir}" installed)
if(NOT installed_WRAPPER STREQUAL "VST3/juce_VST3_Wrapper.cpp" OR installed_MISSED
   OR NOT installed_APPLIED STREQUAL "${QUILLMERE_VST3_WRAPPER_FIXES}")
    fail("the installed JUCE: wrapper '${installed_WRAPPER}', applied '${installed_APPLIED}', missed '${installed_MISSED}'")
endif()
expect_marks("${installed_TEXT}" "${QUILLMERE_VST3_WRAPPER_FIXES}" "the installed JUCE")

foreach(fix IN LISTS QUILLMERE_VST3_WRAPPER_FIXES)
    set(patch "${patch_dir}/juce-vst3-wrapper-${fix}.patch")

    set(text "${original}")
    quillmere_apply_diff(text "${patch}" ok reason)
    if(NOT ok)
        fail("${fix} does not apply to ${wrapper}: ${reason}")
    endif()

    # Applied text no longer holds the old lines.
    set(again "${text}")
    quillmere_apply_diff(again "${patch}" ok reason)
    if(ok OR NOT again STREQUAL text)
        fail("${fix} applied to a text that already holds it")
    endif()

    # Old lines found twice could go to the wrong place: refused.
    set(twice "${original}${original}")
    quillmere_apply_diff(twice "${patch}" ok reason)
    if(ok)
        fail("${fix} applied to a text that holds its old lines twice")
    endif()
endforeach()

# A hunk that does not match leaves the text as it was, though the hunk before
# it matched.
string(REPLACE "size -= sizeof (uint64);" "size -= 8;" changed "${original}")
set(text "${changed}")
quillmere_apply_diff(text "${patch_dir}/juce-vst3-wrapper-state-section.patch" ok reason)
if(ok OR NOT text STREQUAL changed)
    fail("a patch that does not match was applied in part")
endif()

#==============================================================================
# Configure on fake JUCE trees. configure(<name> <version> <expect_ok>) makes
# the probe's build in WORK/<name> against WORK/<name>-juce, which the caller
# filled, and leaves its output in <name>_output and its decision.txt in
# <name>_decision.
function(configure name version expect_ok)
    set(build "${WORK}/${name}")
    file(REMOVE_RECURSE "${build}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${PROBE}" -B "${build}" -G "${GENERATOR}"
                "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DFAKE_JUCE_MODULES=${WORK}/${name}-juce"
                "-DJUCE_VERSION=${version}"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \n]+" " " flat "${out}${err}")
    set(${name}_output "${flat}" PARENT_SCOPE)
    if(expect_ok AND NOT result EQUAL 0)
        message(SEND_ERROR "${name}: configure failed (${result}):\n${out}${err}")
    elseif(NOT expect_ok AND result EQUAL 0)
        message(SEND_ERROR "${name}: configure did not stop:\n${out}${err}")
    endif()
    set(decision "")
    if(EXISTS "${build}/decision.txt")
        file(READ "${build}/decision.txt" decision)
    endif()
    set(${name}_decision "${decision}" PARENT_SCOPE)
endfunction()

# Checks that the probe compiles the patched copy in place of JUCE's unit, the
# copy holds the fixes named, and a warning names the risks of the others.
function(expect_patched name copy applied)
    set(output "${${name}_output}")
    if(NOT "${${name}_decision}" MATCHES "replaced=TRUE"
       OR NOT "${${name}_decision}" MATCHES "juce-vst3-wrapper/juce_audio_plugin_client_VST3.cpp")
        message(SEND_ERROR "${name}: JUCE's unit was not replaced by the patched copy: ${${name}_decision}")
    endif()
    if(EXISTS "${WORK}/${name}/juce-vst3-wrapper/${copy}")
        file(READ "${WORK}/${name}/juce-vst3-wrapper/${copy}" text)
        expect_marks("${text}" "${applied}" "${name}")
    else()
        message(SEND_ERROR "${name}: no patched copy at juce-vst3-wrapper/${copy}")
    endif()
    foreach(fix IN LISTS QUILLMERE_VST3_WRAPPER_FIXES)
        string(FIND "${output}" "${QUILLMERE_VST3_WRAPPER_RISK_${fix}}" warned)
        if(fix IN_LIST applied AND NOT warned EQUAL -1)
            message(SEND_ERROR "${name}: warned about ${fix}, which was applied:\n${output}")
        elseif(NOT fix IN_LIST applied AND warned EQUAL -1)
            message(SEND_ERROR "${name}: no warning about ${fix}, which was not applied:\n${output}")
        endif()
    endforeach()
endfunction()

# Checks that JUCE's own unit is compiled unchanged and the warning names
# every risk, the crash on a damaged saved state first.
function(expect_unchanged name)
    set(output "${${name}_output}")
    if("${${name}_decision}" MATCHES "replaced=TRUE" OR "${${name}_decision}" MATCHES "juce-vst3-wrapper/")
        message(SEND_ERROR "${name}: a copy was compiled in place of JUCE's unit: ${${name}_decision}")
    endif()
    foreach(risk "a damaged saved state can crash the host" "${QUILLMERE_VST3_WRAPPER_RISK_midi-data}"
                 "${QUILLMERE_VST3_WRAPPER_RISK_midi-mapping}")
        string(FIND "${output}" "${risk}" warned)
        if(warned EQUAL -1 OR NOT output MATCHES "CMake Warning")
            message(SEND_ERROR "${name}: the warning does not say \"${risk}\":\n${output}")
        endif()
    endforeach()
endfunction()

set(fake_client "juce_audio_plugin_client")
file(READ "${PLUGIN_CLIENT}/juce_audio_plugin_client_VST3.cpp" unit_text)

# JUCE 7.0.5's layout: the unit includes VST3/juce_VST3_Wrapper.cpp.
file(REMOVE_RECURSE "${WORK}/layout-7.0.5-juce")
file(WRITE "${WORK}/layout-7.0.5-juce/${fake_client}/juce_audio_plugin_client_VST3.cpp" "${unit_text}")
file(WRITE "${WORK}/layout-7.0.5-juce/${fake_client}/VST3/juce_VST3_Wrapper.cpp" "${original}")
configure(layout-7.0.5 7.0.5 TRUE)
expect_patched(layout-7.0.5 "VST3/juce_VST3_Wrapper.cpp" "${QUILLMERE_VST3_WRAPPER_FIXES}")

# The later layout: the same code, in juce_audio_plugin_client_VST3.cpp itself.
file(REMOVE_RECURSE "${WORK}/layout-later-juce")
file(WRITE "${WORK}/layout-later-juce/${fake_client}/juce_audio_plugin_client_VST3.cpp" "${original}")
configure(layout-later 8.0.0 TRUE)
expect_patched(layout-later "juce_audio_plugin_client_VST3.cpp" "${QUILLMERE_VST3_WRAPPER_FIXES}")

# A later JUCE that mended the controller table itself: the other fixes
# still apply, and the warning names what the one left out covers.
string(REPLACE "resultID = midiControllerToParameter[channel][midiControllerNumber];"
               "resultID = lookUpController (channel, midiControllerNumber);" mended "${original}")
file(REMOVE_RECURSE "${WORK}/layout-later-mended-juce")
file(WRITE "${WORK}/layout-later-mended-juce/${fake_client}/juce_audio_plugin_client_VST3.cpp" "${mended}")
configure(layout-later-mended 8.0.0 TRUE)
expect_patched(layout-later-mended "juce_audio_plugin_client_VST3.cpp" "state-section;midi-data")

# A JUCE whose wrapper is somewhere else again: built unchanged, with a
# warning, whatever version it says it is.
foreach(version 8.0.0 7.0.5)
    file(REMOVE_RECURSE "${WORK}/moved-${version}-juce")
    file(WRITE "${WORK}/moved-${version}-juce/${fake_client}/juce_audio_plugin_client_VST3.cpp"
        "#include \"format/juce_Vst3Wrapper.cpp\"\n")
    configure(moved-${version} ${version} TRUE)
    expect_unchanged(moved-${version})
endforeach()

# On JUCE 7.0.5's own file a fix must match: one that does not means the
# installed file is not what it should be, and configure says so and stops.
file(REMOVE_RECURSE "${WORK}/changed-7.0.5-juce")
file(WRITE "${WORK}/changed-7.0.5-juce/${fake_client}/juce_audio_plugin_client_VST3.cpp" "${unit_text}")
file(WRITE "${WORK}/changed-7.0.5-juce/${fake_client}/VST3/juce_VST3_Wrapper.cpp" "${changed}")
configure(changed-7.0.5 7.0.5 FALSE)
string(FIND "${changed-7.0.5_output}" "a damaged saved state can crash the host" named)
if(named EQUAL -1)
    fail("changed-7.0.5: the message does not name what is left unprotected: ${changed-7.0.5_output}")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} checks failed")
endif()
