# The build's patch of JUCE's VST3 wrapper: it applies to the installed JUCE,
# and a patch that no longer matches is refused whole, never applied in part.
# Run with -DPATCH_SCRIPT=<PatchJuceVst3Wrapper.cmake> -DPATCH=<the .patch>
# -DWRAPPER=<the installed juce_VST3_Wrapper.cpp>.
include("${PATCH_SCRIPT}")

file(READ "${WRAPPER}" original)

set(text "${original}")
quillmere_apply_diff(text "${PATCH}" ok reason)
if(NOT ok)
    message(FATAL_ERROR "the patch does not apply to ${WRAPPER}: ${reason}")
endif()
string(FIND "${text}" "if (size >= sectionOverhead && privateDataSize <= size - sectionOverhead)" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the patched text lacks the size check")
endif()

# Applied text no longer holds the old lines.
set(again "${text}")
quillmere_apply_diff(again "${PATCH}" ok reason)
if(ok OR NOT again STREQUAL text)
    message(FATAL_ERROR "the patch applied to a text that already holds it")
endif()

# Old lines found twice could go to the wrong place: refused.
set(twice "${original}${original}")
quillmere_apply_diff(twice "${PATCH}" ok reason)
if(ok)
    message(FATAL_ERROR "the patch applied to a text that holds its old lines twice")
endif()

# A hunk that does not match leaves the text as it was.
string(REPLACE "size -= sizeof (uint64);" "size -= 8;" changed "${original}")
set(text "${changed}")
quillmere_apply_diff(text "${PATCH}" ok reason)
if(ok OR NOT text STREQUAL changed)
    message(FATAL_ERROR "a patch that does not match was applied in part")
endif()
