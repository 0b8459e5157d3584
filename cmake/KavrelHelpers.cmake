# Warnings on for the project's own code.
function(kavrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# A test's time limit; a sanitizer build runs several times slower and gets four times it.
# Fixed limits of single tests are multiplied by KAVREL_TIMEOUT_SCALE; the tests get it in
# their environment for the deadlines of their own waits (tests/common/TestTimes.h).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(KAVREL_TIMEOUT_SCALE 4)
else()
  set(KAVREL_TIMEOUT_SCALE 1)
endif()
math(EXPR KAVREL_TEST_TIMEOUT "300 * ${KAVREL_TIMEOUT_SCALE}")

# A test's QTRY_* waits without a timeout of their own scale like its other waits. Only
# the test's own sources take the header: given to the whole target, it also went into
# the generated moc file of every test, a few seconds of QtTest headers each for nothing.
function(kavrel_test_waits target)
  set(header ${CMAKE_SOURCE_DIR}/tests/common/ScaledTry.h)
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    if(src MATCHES "\\.cpp$")
      get_source_file_property(options ${src} COMPILE_OPTIONS)
      if(NOT options OR NOT "${header}" IN_LIST options)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -include ${header})
      endif()
    endif()
  endforeach()
endfunction()

# One test executable per tst_*.cpp file in the calling folder.
# Extra libraries come after LIBS; QUICK marks Qt Quick tests.
function(kavrel_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${area}_${name})
    add_executable(${target} ${src} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    kavrel_warnings(${target})
    kavrel_test_waits(${target})
    add_test(NAME ${area}/${name} COMMAND ${target})
    # The config folders are empty ones of the build's, so that no settings file of the
    # machine's user (~/.config/Kavrel/kavrel.ini) or of the system reaches a test.
    set_tests_properties(${area}/${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml;KAVREL_TIMEOUT_SCALE=${KAVREL_TIMEOUT_SCALE};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/home;XDG_CONFIG_DIRS=${CMAKE_BINARY_DIR}/test-config/system"
      TIMEOUT ${KAVREL_TEST_TIMEOUT})
  endforeach()
endfunction()

# One library per subsystem: its C++ (every .cpp/.h under the folder but qml/)
# and, when it has a qml/ folder, a QML module with the given URI. DEPENDS names the
# QML modules its C++ types and files build on (QtQuick always), so that tools such
# as qmllint find their types.
# A .qml file that starts with "pragma Singleton" is registered as a singleton.
function(kavrel_add_area target)
  cmake_parse_arguments(ARG "" "URI" "LIBS;DEPENDS" ${ARGN})
  file(GLOB_RECURSE cpp_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # Headers ending in _p.h are the library's own; the others are its interface,
  # included by their path from src/ ("core/Foo.h").
  list(FILTER cpp_sources EXCLUDE REGEX "/qml/")
  set(public_headers ${cpp_sources})
  list(FILTER public_headers INCLUDE REGEX "[^p]\\.h$|[^_]p\\.h$")
  list(FILTER cpp_sources EXCLUDE REGEX "[^p]\\.h$|[^_]p\\.h$")
  add_library(${target} STATIC ${cpp_sources})
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/src FILES ${public_headers})
  # The generated QML type registration includes the headers by file name.
  set(header_dirs)
  foreach(h ${public_headers} ${cpp_sources})
    if(h MATCHES "\\.h$")
      get_filename_component(d ${h} DIRECTORY)
      list(APPEND header_dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)
  target_include_directories(${target} PRIVATE ${header_dirs})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  kavrel_warnings(${target})
  file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.js)
  file(GLOB_RECURSE qml_resources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.svg ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.png)
  foreach(f ${qml_files})
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${f} head LIMIT_COUNT 3)
    if(head MATCHES "pragma Singleton")
      set_source_files_properties(${f} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
    get_filename_component(alias ${f} NAME)
    set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${alias})
  endforeach()
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    QML_FILES ${qml_files}
    RESOURCES ${qml_resources}
    DEPENDENCIES QtQuick ${ARG_DEPENDS}
  )
  # Linted by the qml/lint_* tests (see kavrel_add_qmllint_test).
  set(lint_files ${qml_files})
  list(TRANSFORM lint_files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(TARGET ${target} PROPERTY KAVREL_QML_LINT_FILES ${lint_files})
  set_property(GLOBAL APPEND PROPERTY KAVREL_QML_MODULES ${target})
endfunction()

# A test that runs qmllint over a QML module's files with the build's import paths;
# .qmllint.ini says which findings fail it (unresolved types, unknown properties).
# FAIL_UNQUALIFIED: unqualified access fails it too, for a module that lints clean of it.
function(kavrel_add_qmllint_test target)
  cmake_parse_arguments(ARG "FAIL_UNQUALIFIED" "" "" ${ARGN})
  set(options)
  if(ARG_FAIL_UNQUALIFIED)
    set(options --unqualified warning)
  endif()
  get_target_property(files ${target} KAVREL_QML_LINT_FILES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT files)
    return()
  endif()
  string(REPLACE "kavrel_" "" area ${target})
  add_test(NAME qml/lint_${area}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/qmllint.sh $<TARGET_FILE:Qt6::qmllint>
      ${QT_QML_OUTPUT_DIRECTORY} ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}
      "$<JOIN:$<TARGET_PROPERTY:${target},_qt_generated_qrc_files>,:>" ${options} ${files}
    WORKING_DIRECTORY ${source_dir})
  set_tests_properties(qml/lint_${area} PROPERTIES TIMEOUT 300)
endfunction()
