# The VST3 plug-in compiles JUCE's VST3 wrapper from a copy in the build tree
# with the repository's fixes applied, one patch each (the patches say why).
# The copy is made at configure time and is never part of the source tree.
# Applying a patch needs nothing but CMake, on every platform.
#
# JUCE 7.0.5 keeps the wrapper in juce_audio_plugin_client/VST3/
# juce_VST3_Wrapper.cpp, which juce_audio_plugin_client_VST3.cpp includes;
# later JUCE keeps it in juce_audio_plugin_client_VST3.cpp itself. Each fix is
# applied where it matches. On JUCE 7.0.5 a fix that does not match means the
# installed file is not what it should be, and configuring stops. Any other
# JUCE may have mended or moved the code: configure never fails for it, the
# fixes that match are applied, and a warning names what the others leave
# unprotected (the wrapper is built unchanged when none matches or it is not
# found). Turning the option off builds JUCE's wrapper unchanged in any case.

option(QUILLMERE_PATCH_JUCE_VST3_WRAPPER
    "Compile JUCE's VST3 wrapper with the repository's fixes for damaged states and malformed MIDI" ON)

# The fixes: the patch juce-vst3-wrapper-<name>.patch beside this file, and
# what a wrapper without it leaves unprotected.
set(QUILLMERE_VST3_WRAPPER_FIXES state-section midi-data midi-mapping)
set(QUILLMERE_VST3_WRAPPER_RISK_state-section
    "a damaged saved state can crash the host or stall it for minutes")
set(QUILLMERE_VST3_WRAPPER_RISK_midi-data
    "a malformed SysEx message from the host (a lone 0xF0 byte) can crash the host")
set(QUILLMERE_VST3_WRAPPER_RISK_midi-mapping
    "a host asking for a MIDI controller outside the wrapper's table gets a random parameter")

# Applies a unified diff of one file to the text in the variable named by
# text_var: the old lines of each hunk (context and removed) must appear in the
# text exactly once and are replaced by its new lines (context and added).
# Line numbers and line endings are not used. Sets ok_var to TRUE or FALSE and
# reason_var to why not; the text is changed only when every hunk matches.
function(quillmere_apply_diff text_var diff_file ok_var reason_var)
    file(READ "${diff_file}" diff)
    string(REPLACE "\r\n" "\n" diff "${diff}")
    string(REPLACE "\r\n" "\n" text "${${text_var}}")
    # A closing marker flushes the last hunk.
    string(REGEX REPLACE "\n+$" "" diff "${diff}")
    string(APPEND diff "\n@@ end")

    set(in_hunk FALSE)
    set(applied 0)
    set(old "")
    set(new "")

    while(NOT diff STREQUAL "")
        string(FIND "${diff}" "\n" end_of_line)
        if(end_of_line EQUAL -1)
            set(line "${diff}")
            set(diff "")
        else()
            string(SUBSTRING "${diff}" 0 ${end_of_line} line)
            math(EXPR next "${end_of_line} + 1")
            string(SUBSTRING "${diff}" ${next} -1 diff)
        endif()

        string(SUBSTRING "${line}" 0 1 mark)

        if(line MATCHES "^@@")
            if(in_hunk)
                string(FIND "${text}" "${old}" first)
                string(FIND "${text}" "${old}" last REVERSE)
                if(first EQUAL -1 OR NOT first EQUAL last OR old STREQUAL "")
                    set(${ok_var} FALSE PARENT_SCOPE)
                    math(EXPR hunk "${applied} + 1")
                    set(${reason_var} "hunk ${hunk} does not match the file exactly once" PARENT_SCOPE)
                    return()
                endif()
                string(LENGTH "${old}" old_length)
                math(EXPR after "${first} + ${old_length}")
                string(SUBSTRING "${text}" 0 ${first} before)
                string(SUBSTRING "${text}" ${after} -1 rest)
                set(text "${before}${new}${rest}")
                math(EXPR applied "${applied} + 1")
            endif()
            set(in_hunk TRUE)
            set(old "")
            set(new "")
        elseif(in_hunk)
            # A blank context line may have lost its leading space.
            if(line STREQUAL "")
                set(body "")
                set(mark " ")
            else()
                string(SUBSTRING "${line}" 1 -1 body)
            endif()

            if(mark STREQUAL " ")
                string(APPEND old "${body}\n")
                string(APPEND new "${body}\n")
            elseif(mark STREQUAL "-")
                string(APPEND old "${body}\n")
            elseif(mark STREQUAL "+")
                string(APPEND new "${body}\n")
            elseif(NOT mark STREQUAL "\\")
                set(${ok_var} FALSE PARENT_SCOPE)
                set(${reason_var} "the patch holds a line it cannot read: ${line}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endwhile()

    if(applied EQUAL 0)
        set(${ok_var} FALSE PARENT_SCOPE)
        set(${reason_var} "the patch holds no hunk" PARENT_SCOPE)
        return()
    endif()

    set(${text_var} "${text}" PARENT_SCOPE)
    set(${ok_var} TRUE PARENT_SCOPE)
    set(${reason_var} "" PARENT_SCOPE)
endfunction()

# Finds JUCE's VST3 wrapper below the juce_audio_plugin_client module folder
# and applies every fix that matches it. Sets, with the prefix given:
#   <prefix>_UNIT     the file JUCE compiles for the VST3 format, relative to the folder
#   <prefix>_WRAPPER  the file that holds the wrapper, relative to the folder ("" when not found)
#   <prefix>_TEXT     the wrapper with the fixes that matched
#   <prefix>_APPLIED  the names of the fixes that matched
#   <prefix>_MISSED   one line for each fix that did not: what it leaves unprotected, and why
function(quillmere_patch_vst3_wrapper plugin_client_dir patch_dir prefix)
    set(unit "juce_audio_plugin_client_VST3.cpp")
    set(wrapper "")
    # The layout of JUCE 7.0.5 first, then the later one.
    foreach(candidate "VST3/juce_VST3_Wrapper.cpp" "${unit}")
        if(NOT wrapper AND EXISTS "${plugin_client_dir}/${candidate}")
            file(READ "${plugin_client_dir}/${candidate}" text)
            if(text MATCHES "class JuceVST3Component")
                set(wrapper "${candidate}")
            endif()
        endif()
    endforeach()

    set(applied "")
    set(missed "")
    if(NOT wrapper)
        set(text "")
        foreach(fix IN LISTS QUILLMERE_VST3_WRAPPER_FIXES)
            list(APPEND missed "${QUILLMERE_VST3_WRAPPER_RISK_${fix}} (the wrapper was not found)")
        endforeach()
    else()
        foreach(fix IN LISTS QUILLMERE_VST3_WRAPPER_FIXES)
            quillmere_apply_diff(text "${patch_dir}/juce-vst3-wrapper-${fix}.patch" ok reason)
            if(ok)
                list(APPEND applied "${fix}")
            else()
                list(APPEND missed "${QUILLMERE_VST3_WRAPPER_RISK_${fix}} (juce-vst3-wrapper-${fix}.patch: ${reason})")
            endif()
        endforeach()
    endif()

    set(${prefix}_UNIT "${unit}" PARENT_SCOPE)
    set(${prefix}_WRAPPER "${wrapper}" PARENT_SCOPE)
    set(${prefix}_TEXT "${text}" PARENT_SCOPE)
    set(${prefix}_APPLIED "${applied}" PARENT_SCOPE)
    set(${prefix}_MISSED "${missed}" PARENT_SCOPE)
endfunction()

if(NOT QUILLMERE_PATCH_JUCE_VST3_WRAPPER OR NOT TARGET QuillmereViolin_VST3)
    if(TARGET QuillmereViolin_VST3)
        message(WARNING "The VST3 wrapper is JUCE's own, unchanged: "
            "a damaged saved state can crash the host or stall it for minutes; "
            "a malformed SysEx message from the host can crash the host; "
            "a host asking for a MIDI controller outside the wrapper's table gets a random parameter")
    endif()
    return()
endif()

get_target_property(quillmere_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(quillmere_plugin_client "${quillmere_juce_modules}/juce_audio_plugin_client")
set(quillmere_wrapper_copy "${CMAKE_CURRENT_BINARY_DIR}/juce-vst3-wrapper")

quillmere_patch_vst3_wrapper("${quillmere_plugin_client}" "${CMAKE_CURRENT_LIST_DIR}" quillmere_vst3)

# A change to the installed files or to a patch configures again.
foreach(quillmere_fix IN LISTS QUILLMERE_VST3_WRAPPER_FIXES)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_LIST_DIR}/juce-vst3-wrapper-${quillmere_fix}.patch")
endforeach()
foreach(quillmere_file "${quillmere_vst3_UNIT}" "VST3/juce_VST3_Wrapper.cpp")
    if(EXISTS "${quillmere_plugin_client}/${quillmere_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${quillmere_plugin_client}/${quillmere_file}")
    endif()
endforeach()

if(quillmere_vst3_MISSED)
    list(JOIN quillmere_vst3_MISSED ";\n  " quillmere_missed_lines)
    # The patches are written against JUCE 7.0.5's file: there each must match.
    if(JUCE_VERSION VERSION_EQUAL 7.0.5 AND quillmere_vst3_WRAPPER STREQUAL "VST3/juce_VST3_Wrapper.cpp")
        message(FATAL_ERROR "The VST3 wrapper fixes do not all apply to "
            "${quillmere_plugin_client}/${quillmere_vst3_WRAPPER}, though this is JUCE 7.0.5:\n  "
            "${quillmere_missed_lines}.\nConfigure with -DQUILLMERE_PATCH_JUCE_VST3_WRAPPER=OFF to build "
            "JUCE's wrapper unchanged.")
    endif()
    if(quillmere_vst3_WRAPPER)
        set(quillmere_what "JUCE ${JUCE_VERSION}'s VST3 wrapper, in ${quillmere_plugin_client}/${quillmere_vst3_WRAPPER}, is built without the fixes that do not fit it")
    else()
        set(quillmere_what "JUCE ${JUCE_VERSION}'s VST3 wrapper is not where JUCE keeps it (neither ${quillmere_plugin_client}/VST3/juce_VST3_Wrapper.cpp nor ${quillmere_plugin_client}/${quillmere_vst3_UNIT} holds it), so it is built unchanged")
    endif()
    message(WARNING "${quillmere_what}; in the VST3 plug-in then:\n  ${quillmere_missed_lines}.\n"
        "Check whether this JUCE has mended these faults itself.")
endif()

if(quillmere_vst3_APPLIED)
    # Written only when it changes, so that configuring again compiles nothing.
    set(quillmere_wrapper_file "${quillmere_wrapper_copy}/${quillmere_vst3_WRAPPER}")
    set(quillmere_wrapper_written "")
    if(EXISTS "${quillmere_wrapper_file}")
        file(READ "${quillmere_wrapper_file}" quillmere_wrapper_written)
    endif()
    if(NOT quillmere_wrapper_written STREQUAL quillmere_vst3_TEXT)
        file(WRITE "${quillmere_wrapper_file}" "${quillmere_vst3_TEXT}")
    endif()
    if(NOT quillmere_vst3_WRAPPER STREQUAL quillmere_vst3_UNIT)
        configure_file("${quillmere_plugin_client}/${quillmere_vst3_UNIT}"
            "${quillmere_wrapper_copy}/${quillmere_vst3_UNIT}" COPYONLY)
    endif()

    # JUCE's own unit gives way to the copy, which includes the patched
    # wrapper beside it (JUCE 7.0.5) or is the patched wrapper (later JUCE);
    # its includes relative to the installed files still find them through
    # the include path.
    set_source_files_properties("${quillmere_plugin_client}/${quillmere_vst3_UNIT}"
        PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(QuillmereViolin_VST3 PRIVATE "${quillmere_wrapper_copy}/${quillmere_vst3_UNIT}")
    if(quillmere_vst3_WRAPPER STREQUAL quillmere_vst3_UNIT)
        target_include_directories(QuillmereViolin_VST3 PRIVATE "${quillmere_plugin_client}")
    else()
        target_include_directories(QuillmereViolin_VST3 PRIVATE "${quillmere_plugin_client}/VST3")
    endif()
    list(JOIN quillmere_vst3_APPLIED ", " quillmere_applied_names)
    message(STATUS "VST3 wrapper: ${quillmere_plugin_client}/${quillmere_vst3_WRAPPER}, "
        "compiled with the fixes ${quillmere_applied_names}")
endif()
