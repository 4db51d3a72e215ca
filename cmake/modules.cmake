# qov_module(NAME DIRS COMPONENT BASEWORD [OWN service...]): one plug-in shared library made of
# the frame's support library, the frame records and host service stubs compiled for NAME, and
# every .cpp under DIRS. A service named after OWN is one the module implements itself: its stub
# is renamed out of the way so that the module's own function keeps its name and visibility.
function(qov_module name dirs component baseword)
  cmake_parse_arguments(QM "" "" "OWN" ${ARGN})
  set(srcs)
  foreach(d IN LISTS dirs)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/frame/module.cpp ${srcs})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE
    QOV_MODULE_NAME=${name} QOV_MODULE_UPPER=${upper}
    QOV_MODULE_COMPONENT="${component}" QOV_MODULE_BASEWORD="${baseword}")
  add_library(${name}_stubs OBJECT ${CMAKE_SOURCE_DIR}/frame/stubs.cpp)
  foreach(svc IN LISTS QM_OWN)
    target_compile_definitions(${name}_stubs PRIVATE ${svc}=qov_own_stub_${svc})
  endforeach()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_stubs>)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qovframe>")
  # Internal references bind inside the module, never to a copy in the loader or a sibling;
  # a module references nothing it does not define but the C and C++ runtime.
  # (A fuzzing build's modules take the sanitizers' runtime from the harness that loads them.)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic $<$<NOT:$<BOOL:${QOV_FUZZ}>>:-Wl,--no-undefined>)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${QOV_MODULE_DIR})
  add_dependencies(minihost_modules ${name})
endfunction()
