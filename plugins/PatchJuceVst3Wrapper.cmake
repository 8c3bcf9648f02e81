# The VST3 plug-in compiles JUCE's VST3 wrapper from a copy in the build tree
# with juce-vst3-wrapper-state-section.patch applied (the patch says why).
# The copy is made at configure time and is never part of the source tree.
# Applying the patch needs nothing but CMake, on every platform. When it does
# not apply to JUCE 7.0.5, configuring stops with a message; another JUCE's
# wrapper is then built unchanged, with a warning. Turning the option off
# builds JUCE's wrapper unchanged in any case.

option(QUILLMERE_PATCH_JUCE_VST3_WRAPPER
    "Compile JUCE's VST3 wrapper with the repository's fix for damaged saved states" ON)

# Applies a unified diff of one file to the text in the variable named by
# text_var: the old lines of each hunk (context and removed) must appear in the
# text exactly once and are replaced by its new lines (context and added).
# Line numbers and line endings are not used. Sets ok_var to TRUE or FALSE and
# reason_var to why not.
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

if(QUILLMERE_PATCH_JUCE_VST3_WRAPPER AND TARGET QuillmereViolin_VST3)
    get_target_property(quillmere_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(quillmere_plugin_client "${quillmere_juce_modules}/juce_audio_plugin_client")
    set(quillmere_wrapper_patch "${CMAKE_CURRENT_SOURCE_DIR}/juce-vst3-wrapper-state-section.patch")
    set(quillmere_wrapper_copy "${CMAKE_CURRENT_BINARY_DIR}/juce-vst3-wrapper")

    # A change to the installed files or to the patch configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${quillmere_wrapper_patch}"
        "${quillmere_plugin_client}/juce_audio_plugin_client_VST3.cpp"
        "${quillmere_plugin_client}/VST3/juce_VST3_Wrapper.cpp")

    file(READ "${quillmere_plugin_client}/VST3/juce_VST3_Wrapper.cpp" quillmere_wrapper_text)
    quillmere_apply_diff(quillmere_wrapper_text "${quillmere_wrapper_patch}" quillmere_patched quillmere_reason)

    set(quillmere_patch_problem
        "The patch ${quillmere_wrapper_patch} does not apply to "
        "${quillmere_plugin_client}/VST3/juce_VST3_Wrapper.cpp (${quillmere_reason}). "
        "Check whether this JUCE still trusts the size of the section at the end of a VST3 state")
endif()

# The patch is written against JUCE 7.0.5: there it must apply, and a failure
# means the installed file is not what it should be. Another JUCE may have
# mended or moved the code, so its wrapper is built unchanged, with a warning.
if(QUILLMERE_PATCH_JUCE_VST3_WRAPPER AND TARGET QuillmereViolin_VST3 AND NOT quillmere_patched)
    if(JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR ${quillmere_patch_problem}
            "; configure with -DQUILLMERE_PATCH_JUCE_VST3_WRAPPER=OFF to build its wrapper unchanged.")
    endif()
    message(WARNING ${quillmere_patch_problem} "; JUCE ${JUCE_VERSION}'s wrapper is built unchanged.")
elseif(QUILLMERE_PATCH_JUCE_VST3_WRAPPER AND TARGET QuillmereViolin_VST3)
    # Written only when it changes, so that configuring again compiles nothing.
    set(quillmere_wrapper_file "${quillmere_wrapper_copy}/VST3/juce_VST3_Wrapper.cpp")
    set(quillmere_wrapper_written "")
    if(EXISTS "${quillmere_wrapper_file}")
        file(READ "${quillmere_wrapper_file}" quillmere_wrapper_written)
    endif()
    if(NOT quillmere_wrapper_written STREQUAL quillmere_wrapper_text)
        file(WRITE "${quillmere_wrapper_file}" "${quillmere_wrapper_text}")
    endif()
    configure_file("${quillmere_plugin_client}/juce_audio_plugin_client_VST3.cpp"
        "${quillmere_wrapper_copy}/juce_audio_plugin_client_VST3.cpp" COPYONLY)

    # JUCE's own unit gives way to the copy, which includes the patched
    # wrapper beside it; the wrapper's includes of "../utility/..." still find
    # the installed module through the include path.
    set_source_files_properties("${quillmere_plugin_client}/juce_audio_plugin_client_VST3.cpp"
        PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(QuillmereViolin_VST3 PRIVATE "${quillmere_wrapper_copy}/juce_audio_plugin_client_VST3.cpp")
    target_include_directories(QuillmereViolin_VST3 PRIVATE "${quillmere_plugin_client}/VST3")
    message(STATUS "VST3 wrapper: compiled with ${quillmere_wrapper_patch}")
elseif(TARGET QuillmereViolin_VST3)
    message(WARNING "The VST3 wrapper is JUCE's own, unchanged: a damaged saved state can crash the host")
endif()
