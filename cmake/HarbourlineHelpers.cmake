# One static library per source folder; every .cpp in the folder belongs to it.
function(hl_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder that only has headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# One GoogleTest executable per tested library, registered with ctest under a label. INTEGRATION
# names, as a GoogleTest filter ("Suite.*:Other.Test"), the tests that start real servers (a
# broker, a database): they are labelled "integration" instead, so the quick loop can leave them
# out. COST orders a parallel run: ctest starts the dearest tests first, so
# that a long end-to-end walk does not begin last and hold up the end (end-to-end tests cost 10
# unless told).
function(hl_test name)
  cmake_parse_arguments(ARG "" "LABEL;INTEGRATION;COST" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} hl_test_support GTest::gtest GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # GoogleTest's header, parsed once for every test program (see tests/support).
    target_precompile_headers(${name} REUSE_FROM hl_test_support)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    # The test files themselves are built as debug code: the libraries they test keep the
    # release optimisation, and the tests compile in little more than half the time.
    target_compile_options(${name} PRIVATE -Og)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
    if(ARG_LABEL STREQUAL "e2e")
      set(ARG_COST 10)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY HL_TEST_PROGRAMS_${ARG_LABEL} ${name})
  # A window test that starts a server stays apart from the logic's: "gui-integration".
  set(integration_label integration)
  if(NOT ARG_LABEL STREQUAL "unit")
    set(integration_label ${ARG_LABEL}-integration)
  endif()
  if(ARG_INTEGRATION)
    gtest_discover_tests(${name} TEST_FILTER "-${ARG_INTEGRATION}"
                         PROPERTIES LABELS ${ARG_LABEL} COST ${ARG_COST}
                                    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                         DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${name} TEST_FILTER "${ARG_INTEGRATION}"
                         PROPERTIES LABELS ${integration_label} COST ${ARG_COST}
                                    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                         DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} COST ${ARG_COST}
                                            ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
