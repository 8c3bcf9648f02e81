# The sound as a contract: renders the digest's fixed performances and
# compares every line with the lines stored in the repository. A line that
# differs means some output sample changed.
#
# When a change of the sound is intended, refresh the stored lines on purpose,
# with every other pin of the sound, and commit them with the change that
# explains it:
#
#     bash scripts/refresh-sound-contract.sh
#
# The hashes cover the bits of every sample, so they hold for this compiler
# and its flags (x86-64, GCC, -ffp-contract=off); another toolchain may need
# its own refresh.
#
# cmake -DDIGEST=<quillmere-digest> -DEXPECTED=<expected-digest.txt> -P CompareDigest.cmake

cmake_minimum_required (VERSION 3.22)

execute_process (COMMAND "${DIGEST}"
                 OUTPUT_VARIABLE actual
                 ERROR_VARIABLE errors
                 RESULT_VARIABLE result)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "quillmere-digest failed (${result}): ${errors}")
endif ()

file (READ "${EXPECTED}" expected)
string (REPLACE "\n" ";" actualLines "${actual}")
string (REPLACE "\n" ";" expectedLines "${expected}")
list (REMOVE_ITEM actualLines "")
list (REMOVE_ITEM expectedLines "")
list (LENGTH actualLines actualCount)
list (LENGTH expectedLines expectedCount)

set (differences 0)
set (index 0)
foreach (expectedLine IN LISTS expectedLines)
    if (index LESS actualCount)
        list (GET actualLines ${index} actualLine)
    else ()
        set (actualLine "(missing)")
    endif ()
    if (NOT actualLine STREQUAL expectedLine)
        message ("expected: ${expectedLine}\n  actual: ${actualLine}")
        math (EXPR differences "${differences} + 1")
    endif ()
    math (EXPR index "${index} + 1")
endforeach ()

if (NOT actualCount EQUAL expectedCount)
    message ("${expectedCount} lines expected, ${actualCount} rendered")
    math (EXPR differences "${differences} + 1")
endif ()

if (differences GREATER 0)
    message (FATAL_ERROR "The render digest changed in ${differences} line(s). If the change of sound is "
                        "intended, run scripts/refresh-sound-contract.sh and commit what it rewrites.")
endif ()

message ("${expectedCount} renders identical to bench/expected-digest.txt")
