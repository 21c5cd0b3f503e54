# Fuzz targets: every target builds as a plain replay program that CTest runs over its corpus
# and regressions folders; with PIXMEND_FUZZ (clang) it also builds as a libFuzzer binary.
set(PIXMEND_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/FuzzReplayMain.cpp)

function(pixmend_fuzz_target name)
    cmake_parse_arguments(F "" "SOURCE;DIR" "LIBS" ${ARGN})
    add_executable(${name}_replay ${F_SOURCE} ${PIXMEND_FUZZ_REPLAY_MAIN})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    pixmend_warnings(${name}_replay)
    add_test(NAME fuzz_replay_${name}
             COMMAND ${name}_replay ${F_DIR}/corpus/${name} ${F_DIR}/regressions/${name})
    if(PIXMEND_FUZZ)
        add_executable(${name}_fuzz ${F_SOURCE})
        target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
        target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
    endif()
endfunction()
