# The instrument is configured by its parameters and its data folder alone:
# the engine must not consult the environment (a variable that changed which
# loops run or how would make two hosts on one machine behave differently).
# So no object of the engine may call getenv or its variants; the tests and
# the benchmark choose an instruction set on their own side.
#
# cmake -DNM=<nm> -DOBJECTS=<the engine's objects, ;-separated> -P CheckReadsNoEnvironment.cmake

cmake_minimum_required (VERSION 3.22)

set (readers "")
set (count 0)
foreach (object IN LISTS OBJECTS)
    execute_process (COMMAND "${NM}" -P --undefined-only "${object}"
                     OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${NM} failed on ${object}: ${errors}")
    endif ()
    math (EXPR count "${count} + 1")

    string (REPLACE "\n" ";" lines "${symbols}")
    foreach (line IN LISTS lines)
        if (line MATCHES "^((__)?(secure_)?getenv|environ|__environ)(@[^ ]*)? ")
            get_filename_component (name "${object}" NAME)
            list (APPEND readers "${name}: ${CMAKE_MATCH_1}")
        endif ()
    endforeach ()
endforeach ()

if (count EQUAL 0)
    message (FATAL_ERROR "no engine objects given")
endif ()

if (readers)
    list (JOIN readers "\n  " text)
    message (FATAL_ERROR "the engine reads the environment:\n  ${text}")
endif ()

message ("${count} engine objects, none of which reads the environment")
