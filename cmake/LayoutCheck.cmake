# The layout's rule, enforced: only a room's ui/ library draws. A logic library (any hl_ target
# whose name does not end in _ui) that links Qt Widgets, Charts or PrintSupport, or a ui library,
# stops the configuration; a logic source that includes a ui/ header stops the build.

function(hl_check_links)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      if(NOT target MATCHES "^hl_" OR target MATCHES "_ui$")
        continue()
      endif()
      get_target_property(type ${target} TYPE)
      set(links "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
      foreach(lib IN LISTS links)
        if(lib MATCHES "Qt6?::(Widgets|Charts|PrintSupport)" OR lib MATCHES "^hl_.*_ui$")
          message(FATAL_ERROR "Layout: the logic library ${target} links ${lib}; only a ui/ library may draw")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Adds a build step that fails when a source outside a ui/ folder includes a ui/ header.
function(hl_check_includes)
  set(sources "")
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
    # The program itself (main.cpp) is where the windows are put together.
    list(FILTER found EXCLUDE REGEX "/ui/|/main\\.cpp$")
    list(APPEND sources ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layout-includes.stamp)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp} "-DSOURCES=${sources}"
                             -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
                     DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
                     COMMENT "Checking that no logic source includes a ui/ header" VERBATIM)
  add_custom_target(layout_check ALL DEPENDS ${stamp})
endfunction()
