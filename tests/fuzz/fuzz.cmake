# Fuzz targets (tests/fuzz/*_fuzz.cpp) with the libFuzzer entry point. In the ordinary build each
# links the bounded mutation driver and runs as a ctest test labelled "slow" (fixed seed, a fixed
# number of runs, a few seconds), first replaying the saved inputs under crashes/<target>/.
# With PEBBLENOOK_LIBFUZZER=ON (clang, scripts/fuzz.sh) they link libFuzzer instead.
option(PEBBLENOOK_LIBFUZZER "Build the fuzz targets as libFuzzer programs (clang)" OFF)
file(GLOB FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(source ${FUZZ_TARGETS})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  if(PEBBLENOOK_LIBFUZZER)
    add_executable(fuzz_${name} ${source} ${CMAKE_CURRENT_LIST_DIR}/libfuzzer_seeds.cpp)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${source} ${CMAKE_CURRENT_LIST_DIR}/mutation_driver.cpp)
    add_test(NAME fuzz_${name}
      COMMAND fuzz_${name} --runs 30000 --seconds 10 ${CMAKE_CURRENT_LIST_DIR}/crashes/${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS slow TIMEOUT 300)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE pebblenook_test_support)
endforeach()
# The engine's answers come from the stand-in engine, installed as llama-server by the target.
add_dependencies(fuzz_engine_answer fake_llama_server)
target_compile_definitions(fuzz_engine_answer PRIVATE PEBBLENOOK_FAKE_ENGINE="$<TARGET_FILE:fake_llama_server>")
