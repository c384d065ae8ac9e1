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
  if(QV_LIB_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_LIB_UNITY_BATCH})
  endif()
  _qv_uses_widgets(widgets ${A_DEPS})
  if(QV_QT_PRECOMPILE AND widgets)
    # The window libraries spend half their compile time reading the Qt headers: they share one
    # precompiled set of them.
    _qv_qt_pch_target()
    target_precompile_headers(${name} REUSE_FROM qv_qt_pch)
  elseif(QV_LIB_PRECOMPILE)
    # The others share one of the standard headers they include most.
    _qv_lib_pch_target()
    target_precompile_headers(${name} REUSE_FROM qv_lib_pch)
  endif()
  if((QV_QT_PRECOMPILE AND widgets) OR QV_LIB_PRECOMPILE)
    # The headers are compiled with the macro that the media libraries' flags define, so is every
    # library, whatever it links.
    target_compile_definitions(${name} PRIVATE _REENTRANT)
  endif()
endfunction()

# The standard headers most library sources include.
set(QV_LIB_PCH <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <string_view> <thread> <unordered_map> <vector>)

# The target that owns the other libraries' precompiled header, compiled with their flags.
function(_qv_lib_pch_target)
  if(TARGET qv_lib_pch)
    return()
  endif()
  set(dummy "${CMAKE_BINARY_DIR}/generated/qv_lib_pch.cpp")
  file(CONFIGURE OUTPUT "${dummy}" CONTENT "// Compiles the libraries' precompiled header.\n")
  add_library(qv_lib_pch STATIC "${dummy}")
  target_include_directories(qv_lib_pch PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(qv_lib_pch PRIVATE Threads::Threads)
  target_compile_definitions(qv_lib_pch PRIVATE _REENTRANT)
  target_precompile_headers(qv_lib_pch PRIVATE ${QV_LIB_PCH})
endfunction()

# Sets OUT to TRUE when one of the targets given, or a library they link, links Qt Widgets.
# Only the targets defined so far are followed (folders are added in a stable order, the
# platform's before the analyzer's and every library's before the tests').
function(_qv_uses_widgets out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(t IN_LIST seen OR NOT TARGET ${t} OR t MATCHES "::")
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The Qt headers the window code includes most, with the standard headers beside them.
set(QV_QT_PCH <QApplication> <QComboBox> <QDialog> <QDialogButtonBox> <QDockWidget> <QFileDialog>
    <QHBoxLayout> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QMenu> <QMouseEvent> <QPainter>
    <QPainterPath> <QPixmap> <QPushButton> <QScreen> <QScrollBar> <QSlider> <QTabBar> <QTabWidget>
    <QTimer> <QToolButton> <QTreeWidget> <QVBoxLayout> <QWidget>
    <algorithm> <array> <cmath> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
    <mutex> <string> <string_view> <vector>)

# The target that owns the window libraries' precompiled header, compiled with their flags.
function(_qv_qt_pch_target)
  if(TARGET qv_qt_pch)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  set(dummy "${CMAKE_BINARY_DIR}/generated/qv_qt_pch.cpp")
  file(CONFIGURE OUTPUT "${dummy}" CONTENT "// Compiles the window libraries' precompiled header.\n")
  add_library(qv_qt_pch STATIC "${dummy}")
  target_include_directories(qv_qt_pch PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(qv_qt_pch PRIVATE Threads::Threads Qt6::Core Qt6::Gui Qt6::Widgets)
  target_compile_definitions(qv_qt_pch PRIVATE _REENTRANT)
  target_precompile_headers(qv_qt_pch PRIVATE ${QV_QT_PCH})
endfunction()

# The fonts every test sees: the files of fonts-dejavu-core, linked one by one into a folder of
# the build tree and named by a fontconfig file of their own, so that the machine's other fonts
# and settings change no drawing and no text measure. A second set (URW base-35 in front) lets the
# drawing tests run once more under other fonts.
set(QV_TEST_FONT_DIR "${CMAKE_BINARY_DIR}/test-fonts/dejavu")
set(QV_TEST_FONT_CACHE "${CMAKE_BINARY_DIR}/test-fonts/cache")
file(MAKE_DIRECTORY "${QV_TEST_FONT_DIR}" "${QV_TEST_FONT_CACHE}")
foreach(f DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf
          DejaVuSerif.ttf DejaVuSerif-Bold.ttf)
  if(EXISTS "/usr/share/fonts/truetype/dejavu/${f}")
    file(CREATE_LINK "/usr/share/fonts/truetype/dejavu/${f}" "${QV_TEST_FONT_DIR}/${f}" SYMBOLIC)
  endif()
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/tests/fonts/fixed.conf.in" "${CMAKE_BINARY_DIR}/test-fonts/fixed.conf" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/tests/fonts/other.conf.in" "${CMAKE_BINARY_DIR}/test-fonts/other.conf" @ONLY)
set(QV_TEST_FONTCONFIG "${CMAKE_BINARY_DIR}/test-fonts/fixed.conf")
set(QV_TEST_OTHER_FONTCONFIG "${CMAKE_BINARY_DIR}/test-fonts/other.conf")

# The tests start python3 thousands of times, as peers and generators. They run the distribution's
# interpreter that scripts/deps installs (with its numpy), first on every test's PATH: a version
# manager's shim earlier on a machine's PATH would pick another interpreter, without those
# packages, and cost each start a second on a busy machine.
find_program(QV_TEST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QV_TEST_PYTHON)
  find_program(QV_TEST_PYTHON python3)
endif()
set(QV_TEST_PATH_DIR "${CMAKE_BINARY_DIR}/test-path")
file(MAKE_DIRECTORY "${QV_TEST_PATH_DIR}")
if(QV_TEST_PYTHON)
  file(CREATE_LINK "${QV_TEST_PYTHON}" "${QV_TEST_PATH_DIR}/python3" SYMBOLIC)
  set(Python3_EXECUTABLE "${QV_TEST_PYTHON}")
endif()
set(QV_TEST_PATH_ENV "PATH=${QV_TEST_PATH_DIR}:$ENV{PATH}")

# The optimised builds compile the test executables' own sources at QV_TEST_OPTIMIZE: what the
# optimised suite is for is the code under test, which keeps the build type's optimisation.
set(QV_TEST_OPTIMIZE_OPTIONS)
if(QV_TEST_OPTIMIZE)
  set(QV_TEST_OPTIMIZE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:${QV_TEST_OPTIMIZE}>")
endif()

# Headers nearly every test source includes, compiled once per test executable.
set(QV_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint> <cstring> <functional> <map>
    <memory> <string> <string_view> <vector>)

# qv_test(<name> [DEPS <targets...>] [SHARDS <n>] [OTHER_FONTS] [ALONE <gtest filter>] [COST <s>])
# (SHARDS: more shards where few sources hold long cases, so that no shard holds up the run.
# ALONE: the cases that play media in real time run as one entry of their own, <name>.alone, with
# nothing beside them: on a small machine busy with other tests they would fall behind.
# COST: about how many seconds its longest shard takes on two busy cores, for the executables whose
# shards are among the suite's longest: without the times of an earlier run (a fresh clone) ctest
# starts entries in the order of their cost, so these start early instead of last. Entries that
# run alone start only once nothing else runs, at the end, whatever their cost.)
# One GoogleTest executable from every .cpp below the calling folder (but for subfolders that
# have a CMakeLists.txt of their own), registered with ctest as
# SHARDS entries (default: one per four sources, at most eight), each running its share of the
# cases in one process through GoogleTest's own sharding, so that no case is left out and new
# cases need no new registration. Each entry writes its per-case results to
# junit/<name>.<shard>.xml in the build tree. OTHER_FONTS registers the executable once more under
# the second font set. Tests find the shared real-stream data and the source tree through compile
# definitions.
function(qv_test name)
  cmake_parse_arguments(A "OTHER_FONTS" "SHARDS;ALONE;COST" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  # A subfolder with a CMakeLists.txt of its own is another test executable.
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(l IN LISTS lists)
    get_filename_component(sub "${l}" DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  # Every test program looks host names up through the guard that keeps them off the name servers
  # (tests/NameLookupGuard.h) and ends a forked child that returned from its case
  # (tests/ChildReturnGuard.cpp): their objects, compiled once, are linked into each.
  _qv_test_guards_target()
  target_link_libraries(${name} PRIVATE qv_test_guards GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${CMAKE_DL_LIBS} ${A_DEPS})
  target_compile_definitions(${name} PRIVATE
    QV_SHARED_TESTDATA="${QV_SHARED_TESTDATA}"
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(${name} PRIVATE ${QV_TEST_SANITIZE_OPTIONS} ${QV_TEST_OPTIMIZE_OPTIONS})
  list(LENGTH srcs nsrcs)
  _qv_uses_widgets(widgets ${A_DEPS})
  if(QV_TEST_PRECOMPILE)
    if(widgets AND QV_QT_PRECOMPILE)
      # The tests of the window libraries share a second one that holds the Qt headers as well.
      find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
      _qv_test_pch_target(qv_test_qt_pch "${QV_TEST_PCH};${QV_QT_PCH}" Qt6::Core Qt6::Gui Qt6::Widgets)
      target_precompile_headers(${name} REUSE_FROM qv_test_qt_pch)
    else()
      # One precompiled header for every test executable: compiled once, not once per executable.
      _qv_test_pch_target(qv_test_pch "${QV_TEST_PCH}")
      target_precompile_headers(${name} REUSE_FROM qv_test_pch)
    endif()
    # The header is compiled position-independent as Qt asks, and with the macro the threaded
    # libraries' flags define; so is every test, whatever it links.
    target_compile_options(${name} PRIVATE -fPIC)
    target_compile_definitions(${name} PRIVATE _REENTRANT)
  endif()
  if(QV_TEST_UNITY)
    # Test sources are compiled a few at a time as one unit: each pays for its headers and for the
    # test framework's templates once per batch instead of once per file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_UNITY_BATCH})
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(A_SHARDS)
    set(shards ${A_SHARDS})
  else()
    math(EXPR shards "(${nsrcs} + 3) / 4")
    if(shards GREATER 8)
      set(shards 8)
    endif()
  endif()
  set(env "${QV_TEST_PATH_ENV}" "QV_SHARED_TESTDATA=${QV_SHARED_TESTDATA}" "FONTCONFIG_FILE=${QV_TEST_FONTCONFIG}")
  set(shard_env ${env})
  if(A_ALONE)
    list(APPEND shard_env "GTEST_FILTER=-${A_ALONE}")
    qv_gtest_entry(${name}.alone ${name} "--gtest_filter=${A_ALONE}"
                   "--gtest_output=xml:${CMAKE_BINARY_DIR}/junit/${name}.alone.xml")
    set_tests_properties(${name}.alone PROPERTIES ENVIRONMENT "${env}" LABELS gtest RUN_SERIAL TRUE)
  endif()
  _qv_test_shards(${name} ${name} ${shards} "${shard_env}" "${A_COST}")
  if(A_OTHER_FONTS)
    set(env "${QV_TEST_PATH_ENV}" "QV_SHARED_TESTDATA=${QV_SHARED_TESTDATA}" "FONTCONFIG_FILE=${QV_TEST_OTHER_FONTCONFIG}")
    set(shard_env ${env})
    if(A_ALONE)
      list(APPEND shard_env "GTEST_FILTER=-${A_ALONE}")
    endif()
    _qv_test_shards(${name} ${name}.OtherFonts ${shards} "${shard_env}" "${A_COST}")
  endif()
endfunction()

# The guards' objects, for every test executable. An object library: the name-lookup guard's
# definition of the C library's lookup must be in each executable, and the child-return guard is
# installed by its static initialiser, neither of them picked from an archive only when asked.
function(_qv_test_guards_target)
  if(TARGET qv_test_guards)
    return()
  endif()
  add_library(qv_test_guards OBJECT "${CMAKE_SOURCE_DIR}/tests/NameLookupGuard.cpp"
              "${CMAKE_SOURCE_DIR}/tests/ChildReturnGuard.cpp")
  set_target_properties(qv_test_guards PROPERTIES UNITY_BUILD OFF)
  target_include_directories(qv_test_guards PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(qv_test_guards PRIVATE GTest::gtest Threads::Threads)
  target_compile_options(qv_test_guards PRIVATE ${QV_TEST_SANITIZE_OPTIONS} ${QV_TEST_OPTIMIZE_OPTIONS})
endfunction()

# _qv_test_pch_target(<target> <headers> [<libraries>...]): the target that owns a precompiled
# header of the tests. It is compiled with the tests' include folders and definitions (and those of
# the libraries given), so that every test executable can use it as it is.
function(_qv_test_pch_target target headers)
  if(TARGET ${target})
    return()
  endif()
  set(dummy "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
  file(CONFIGURE OUTPUT "${dummy}" CONTENT "// Compiles a precompiled header of the tests.\nint main() { return 0; }\n")
  add_executable(${target} "${dummy}")
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Threads::Threads ${ARGN})
  target_compile_definitions(${target} PRIVATE
    QV_SHARED_TESTDATA="${QV_SHARED_TESTDATA}"
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(${target} PRIVATE -fPIC ${QV_TEST_SANITIZE_OPTIONS} ${QV_TEST_OPTIMIZE_OPTIONS})
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# qv_gtest_entry(<test> <target> [<arguments>...]): the ctest entry <test> that runs the GoogleTest
# executable <target> with those arguments through scripts/run-gtest, which fails a run that ended
# before its last case even when its exit status is 0 (a case that calls exit() or _exit()).
function(qv_gtest_entry test target)
  add_test(NAME ${test} COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gtest"
           "${CMAKE_BINARY_DIR}/test-running/${test}" "$<TARGET_FILE:${target}>" ${ARGN})
endfunction()

function(_qv_test_shards target label shards env cost)
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(test "${label}.${i}")
    if(shards EQUAL 1)
      set(test "${label}")
    endif()
    qv_gtest_entry(${test} ${target} "--gtest_output=xml:${CMAKE_BINARY_DIR}/junit/${test}.xml")
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}"
      LABELS gtest)
    if(cost)
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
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
