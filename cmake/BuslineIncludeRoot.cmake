# Per-module include roots: the layers as a fact of the build.
#
# Includes are written from the repository root ("engine/core/log.hpp"), but no target exports the
# repository root itself. Each module instead exports a folder of its own in the build tree that
# holds links to its own sources only:
#
#   build/<preset>/include_roots/engine_core/engine/core -> <source>/engine/core
#
# A target therefore sees the headers of exactly the modules it links (itself included), and an
# include of a module it does not link, such as a layer above, fails to compile.
#
#   busline_include_root(<target> [<path>...])
#
# <path>: a folder or a single header, relative to the repository root; by default the folder of
# the calling CMakeLists.txt. Targets that expose the same paths share one root. Libraries export
# the root PUBLIC (INTERFACE for interface libraries); executables use it PRIVATE.

# The root folder for <path>... (made or refreshed at configure time), in <out>.
function(busline_make_include_root out)
  set(paths ${ARGN})
  if(NOT paths)
    file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(paths ${here})
  endif()
  string(JOIN "+" name ${paths})
  string(REPLACE "/" "_" name "${name}")
  set(root ${CMAKE_BINARY_DIR}/include_roots/${name})
  foreach(path IN LISTS paths)
    set(source ${CMAKE_SOURCE_DIR}/${path})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "busline include root: ${path} does not exist")
    endif()
    set(link ${root}/${path})
    set(current "")
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
    endif()
    if(NOT current STREQUAL source)  # new, or the source tree moved
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(REMOVE ${link})
      file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(busline_include_root target)
  busline_make_include_root(root ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# For tests/ and bench/, which sit above every layer: every target of the calling folder (and the
# folders below it) sees that folder's own headers, besides those of the modules it links.
#   busline_folder_include_root([<path>...])
function(busline_folder_include_root)
  busline_make_include_root(root ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY INCLUDE_DIRECTORIES ${root})
endfunction()

# Fails the configure when a target of ours puts the repository root (or a layer's folder, such
# as engine/, protocol/ or tools/) on its include path, which would open every header to it again. Called
# once, at the end of the top-level CMakeLists.txt.
function(busline_check_include_roots)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(forbidden ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/protocol
                ${CMAKE_SOURCE_DIR}/tools)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      set(includes "")
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
        get_target_property(own ${t} INCLUDE_DIRECTORIES)
        if(own)
          list(APPEND includes ${own})
        endif()
      endif()
      get_target_property(iface ${t} INTERFACE_INCLUDE_DIRECTORIES)
      if(iface)
        list(APPEND includes ${iface})
      endif()
      foreach(inc IN LISTS includes)
        string(REGEX REPLACE "/+$" "" inc "${inc}")
        if(inc IN_LIST forbidden)
          message(FATAL_ERROR "${t} includes ${inc}: give it its own include root with "
                              "busline_include_root(${t}) (cmake/BuslineIncludeRoot.cmake)")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
