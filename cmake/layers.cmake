# The back end's layers, lowest first. A folder of src/ may include only the folders before
# it; its library links exactly the back-end libraries before it, PRIVATE. The window shell
# (its own module) and the embedded front end's lookup (linked only by the window and the
# test host) sit in the order but out of the back end's link chain.
set(TAVREL_LAYER_ORDER
  errors util json events assets
  config db core
  runtime models skills chat account
  state commands api
  shell app)
set(TAVREL_OUTSIDE_LINK_CHAIN assets shell)

# Puts first on <target>'s include path one generated header for every header of the
# folders above <layer>, each an #error naming the include: an upward include stops the
# build. Headers are found again whenever a folder gains or loses one.
function(tavrel_refuse_upward_includes target layer)
  list(FIND TAVREL_LAYER_ORDER ${layer} index)
  if(index EQUAL -1)
    message(FATAL_ERROR "src/${layer} is not in TAVREL_LAYER_ORDER (cmake/layers.cmake)")
  endif()
  set(guards ${CMAKE_BINARY_DIR}/layer_guards/${layer})
  math(EXPR first_above "${index} + 1")
  set(above "")
  list(LENGTH TAVREL_LAYER_ORDER count)
  if(first_above LESS count)
    list(SUBLIST TAVREL_LAYER_ORDER ${first_above} -1 above)
  endif()
  set(wanted "")
  foreach(folder IN LISTS above)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src
      ${CMAKE_SOURCE_DIR}/src/${folder}/*.hpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
    foreach(header IN LISTS headers)
      list(APPEND wanted ${guards}/${header})
      file(CONFIGURE OUTPUT ${guards}/${header}
        CONTENT "#error \"src/${layer} may not include ${header}: src/${folder} is a layer above it (cmake/layers.cmake)\"\n")
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${guards})
  file(GLOB_RECURSE present ${guards}/*)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST wanted)
      file(REMOVE ${file})
    endif()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${guards})
endfunction()
