# pebblenook_layer(<folder> <folders below>...): the library layer_<folder> from src/<folder>,
# linking the libraries of the folders named below it.
#
# Each library compiles against an include view: a folder in the build tree holding links to its own
# folder and to the folders below it, and nothing else. An #include "<folder>/..." of a folder that
# is not below therefore does not compile ("No such file or directory"), even though every header
# lies in the one tree src/.
function(pebblenook_include_view target folder)
  set(seen ${folder})
  foreach(below ${ARGN})
    get_property(below_seen GLOBAL PROPERTY PEBBLENOOK_SEES_${below})
    list(APPEND seen ${below} ${below_seen})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL PROPERTY PEBBLENOOK_SEES_${folder} ${seen})
  set(view ${CMAKE_BINARY_DIR}/include-views/${folder})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(name ${seen})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${view}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()

function(pebblenook_layer folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(layer_${folder} STATIC ${sources})
  pebblenook_include_view(layer_${folder} ${folder} ${ARGN})
  target_link_libraries(layer_${folder} PUBLIC pebblenook_deps)
  foreach(below ${ARGN})
    target_link_libraries(layer_${folder} PUBLIC layer_${below})
  endforeach()
endfunction()
