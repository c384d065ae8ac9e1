# Helpers shared by every folder of the tree.

# Adds every folder below ROOT (at any depth) that has a CMakeLists.txt, in a stable order.
# Such folders never call add_subdirectory themselves.
function(qv_add_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       RELATIVE "${CMAKE_SOURCE_DIR}/${root}" "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(dir "${l}" DIRECTORY)
    add_subdirectory("${CMAKE_SOURCE_DIR}/${root}/${dir}" "${CMAKE_BINARY_DIR}/${root}/${dir}")
  endforeach()
endfunction()

# qv_library(<name> [DEPS <targets...>] [SOURCES <extra...>])
# One static library from the .cpp/.h files directly in the calling folder (not its subfolders,
# so that views/ stays a library of its own). The include root is the repository top, so headers
# are included by their path: #include "Quillonview/foundation/Markup.h".
function(qv_library name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(APPEND srcs ${A_SOURCES})
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT srcs)
    # A folder that holds only headers so far: still a target others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE Threads::Threads ${A_DEPS})
    return()
  endif()
  file(GLOB hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC Threads::Threads ${A_DEPS})
endfunction()

# qv_test(<name> [DEPS <targets...>])
# One GoogleTest executable from every .cpp below the calling folder, registered with ctest.
# Tests find the shared real-stream data and the source tree through compile definitions.
function(qv_test name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${A_DEPS})
  target_compile_definitions(${name} PRIVATE
    QV_SHARED_TESTDATA="${QV_SHARED_TESTDATA}"
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "QV_SHARED_TESTDATA=${QV_SHARED_TESTDATA}")
endfunction()

# qv_bench(<name> [DEPS <targets...>] SOURCES <files...>)
function(qv_bench name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
  target_compile_definitions(${name} PRIVATE QV_SHARED_TESTDATA="${QV_SHARED_TESTDATA}")
endfunction()

# qv_filter_library(<name> EXPORTS <file> [DEPS <targets...>])
# A decoding filter library. The folder's code (every .cpp but the EXPORTS file) becomes the static
# library qv_filter_<name>, which tests link directly; the EXPORTS file over it becomes the shared
# library lib<name>.so that the program loads by file name. Only the exports are visible outside
# the shared library: the static code inside it (the media platform included) stays its own copy.
function(qv_filter_library name)
  cmake_parse_arguments(A "" "EXPORTS" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS}")
  file(GLOB hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(qv_filter_${name} STATIC ${srcs} ${hdrs})
  target_include_directories(qv_filter_${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(qv_filter_${name} PUBLIC Threads::Threads ${A_DEPS})
  add_library(${name} SHARED "${A_EXPORTS}")
  target_link_libraries(${name} PRIVATE qv_filter_${name})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
endfunction()
