# The grammar tables of graftpl: stggen runs over the terminal list and the grammar files
# and writes grammar_tables.cpp and xob/core/grammar_counts.h into the build tree.
set(QOV_GRAMMAR_DIR ${CMAKE_SOURCE_DIR}/xob/core/grammar)
set(QOV_GRAMMAR_OUT ${CMAKE_BINARY_DIR}/generated)
file(GLOB QOV_GRAMMAR_FILES CONFIGURE_DEPENDS ${QOV_GRAMMAR_DIR}/*.grm)
list(SORT QOV_GRAMMAR_FILES)
add_custom_command(
  OUTPUT ${QOV_GRAMMAR_OUT}/grammar_tables.cpp ${QOV_GRAMMAR_OUT}/xob/core/grammar_counts.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QOV_GRAMMAR_OUT}/xob/core
  COMMAND stggen --terminals ${QOV_GRAMMAR_DIR}/terminals.txt
          --out-cpp ${QOV_GRAMMAR_OUT}/grammar_tables.cpp
          --out-h ${QOV_GRAMMAR_OUT}/xob/core/grammar_counts.h ${QOV_GRAMMAR_FILES}
  DEPENDS stggen ${QOV_GRAMMAR_DIR}/terminals.txt ${QOV_GRAMMAR_FILES}
  COMMENT "Generating the graph template grammar tables"
  VERBATIM)
target_sources(graftpl PRIVATE ${QOV_GRAMMAR_OUT}/grammar_tables.cpp)
target_include_directories(graftpl PRIVATE ${QOV_GRAMMAR_OUT})

# The linear-time benchmark of the template parser (a timed command, no library needed).
add_executable(grammar_bench ${CMAKE_SOURCE_DIR}/bench/grammar_bench.cpp)
target_link_libraries(grammar_bench PRIVATE minihost_core)
set_target_properties(grammar_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(grammar_bench minihost_modules)

# The grammar tests read the table counts and run the generator and the minihost program;
# their target is made later (tests/), so this runs at the end of the top directory.
function(qov_grammar_tests)
  if(TARGET test_grammar)
    target_include_directories(test_grammar PRIVATE ${QOV_GRAMMAR_OUT})
    target_compile_definitions(test_grammar PRIVATE
      QOV_GRAMMAR_TOOL="$<TARGET_FILE:stggen>" QOV_MINIHOST="$<TARGET_FILE:minihost>")
    add_dependencies(test_grammar stggen minihost)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qov_grammar_tests)
