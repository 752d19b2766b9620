# morvik_add_test(TARGET <exe> [NAME <test name>] LABELS <label>...
#                 [ENVIRONMENT VAR=value...] [TIMEOUT seconds] [XVFB] [ARGS ...])
#
# Registers a test that runs headless with its own HOME, XDG_DATA_HOME and
# XDG_RUNTIME_DIR under the build folder, so that nothing touches the real
# user's files. Tests that need a real X server pass XVFB.
function(morvik_add_test)
  cmake_parse_arguments(T "XVFB" "TARGET;NAME;TIMEOUT" "LABELS;ENVIRONMENT;ARGS" ${ARGN})
  if(NOT T_NAME)
    set(T_NAME ${T_TARGET})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(root ${CMAKE_BINARY_DIR}/testenv/${T_NAME})
  file(MAKE_DIRECTORY ${root}/home ${root}/data ${root}/run ${root}/config)
  file(CHMOD ${root}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(env
    QT_QPA_PLATFORM=offscreen
    QT_QUICK_BACKEND=software
    QTWEBENGINE_DISABLE_SANDBOX=1
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
    HOME=${root}/home
    XDG_DATA_HOME=${root}/data
    XDG_CONFIG_HOME=${root}/config
    XDG_RUNTIME_DIR=${root}/run
    MORVIK_SERVICE_INI=${root}/service.ini
    MORVIK_BIN_DIR=${CMAKE_BINARY_DIR}/bin
    ASAN_OPTIONS=detect_leaks=0
    ${T_ENVIRONMENT})
  if(T_XVFB)
    list(FILTER env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
    list(APPEND env QT_QPA_PLATFORM=xcb)
    add_test(NAME ${T_NAME} COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
  else()
    add_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env}"
    TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${root})
endfunction()
