# Every folder builds as its own target, and its include path is a view: a folder of symbolic links
# to the folders it may include (docs/architecture.md, with what those include in turn). An include
# the table forbids then fails to compile instead of being found.

# The view of `target`: links to FOLDERS (relative to the checkout), put on its private include path.
function(ddc_include_view target)
  set(view ${CMAKE_BINARY_DIR}/include-views/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS ARGN)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()

# The sources of the current folder, subfolders included.
function(ddc_folder_sources out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The current folder as a static library `name` (also `alias`) that sees SEES and links LINKS
# (publicly: their headers appear in this library's).
function(ddc_folder_library name alias)
  cmake_parse_arguments(L "" "" "SEES;LINKS" ${ARGN})
  ddc_folder_sources(srcs)
  add_library(${name} STATIC ${srcs})
  add_library(${alias} ALIAS ${name})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  ddc_include_view(${name} ${L_SEES})
endfunction()

# The catalogue folders: each may include host/, catalogue_base/ and the others.
set(DDC_CATALOGUE_FOLDERS variables commands structures menus methods generated)

# A part of the device description module: the current folder's objects, compiled with the module's
# visibility, collected into the module by module/CMakeLists.txt.
function(ddc_module_part name)
  cmake_parse_arguments(P "" "" "SEES" ${ARGN})
  ddc_folder_sources(srcs)
  add_library(${name} OBJECT ${srcs})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  ddc_include_view(${name} ${P_SEES})
  set_property(GLOBAL APPEND PROPERTY DDC_MODULE_PARTS ${name})
endfunction()
