# The AVX2 kernels must not share code with the rest of the engine: an inline
# function or template instantiated in their translation unit would be
# compiled with AVX2 instructions, and the linker could keep that copy for
# every caller, including code that runs on processors without AVX2. So their
# object may define no global or weak code symbol, only the kernels' table
# (data) and what the compiler adds for exception handling.
#
# cmake -DNM=<nm> -DOBJECTS=<the engine's objects, ;-separated> -P CheckAvx2Isolation.cmake

cmake_minimum_required (VERSION 3.22)

set (object "")
foreach (candidate IN LISTS OBJECTS)
    if (candidate MATCHES "KernelsAvx2")
        set (object "${candidate}")
    endif ()
endforeach ()

if (NOT object)
    message (FATAL_ERROR "no AVX2 kernel object among the engine's objects")
endif ()

execute_process (COMMAND "${NM}" -P --defined-only "${object}"
                 OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "${NM} failed: ${errors}")
endif ()

string (REPLACE "\n" ";" lines "${symbols}")
set (shared "")
set (table FALSE)
foreach (line IN LISTS lines)
    if (line MATCHES "^([^ ]+) ([A-Za-z]) ")
        set (name "${CMAKE_MATCH_1}")
        set (type "${CMAKE_MATCH_2}")
        if (name MATCHES "avx2Set")
            set (table TRUE)
        elseif (type MATCHES "^[TWViu]$" AND NOT name MATCHES "^DW\\.ref\\.")
            list (APPEND shared "${type} ${name}")
        endif ()
    endif ()
endforeach ()

if (NOT table)
    message (FATAL_ERROR "${object} defines no kernel table: is it compiled for AVX2?")
endif ()

if (shared)
    list (JOIN shared "\n  " text)
    message (FATAL_ERROR "${object} defines code that other translation units may share:\n  ${text}")
endif ()

message ("${object}: only the kernel table leaves the translation unit")
