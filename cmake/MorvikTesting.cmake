# morvik_add_test(TARGET <exe> [NAME <test name>] LABELS <label>...
#                 [ENVIRONMENT VAR=value...] [TIMEOUT seconds] [XVFB] [ARGS ...])
#
# Registers a test that runs headless with its own HOME and XDG folders
# under the build folder (see morvik_test_home). Tests that need a real X
# server pass XVFB.
#
# The tests below also get the label "timing": they race threads or bound
# times, and scripts/test runs them repeatedly so that a rare failure shows.
set(MORVIK_TIMING_TESTS
  api_unit_tests api_process_tests api_service_tests api_curl_on_first_use_tests service_tests
  live_nim_client_test live_nim_live_test live_video_test live_video_draw_test
  tst_live_danmaku_manager tst_live_danmaku_standin tst_live_danmaku_live
  tst_room_danmu tst_game_input tst_game_mainwindow tst_crash_upload tst_foundation_identity
  tst_media_module tst_web_flood tst_window_behaviour_music_release tst_web_page_while_pinging)
# Under the sanitizers a leak fails the test; what the system's own
# libraries leak is listed, each entry with its reason, in tests/lsan.supp.
if(MORVIK_SANITIZE)
  set(MORVIK_SANITIZER_ENV
    ASAN_OPTIONS=detect_leaks=1
    LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0)
else()
  set(MORVIK_SANITIZER_ENV ASAN_OPTIONS=detect_leaks=0)
endif()
# Under ThreadSanitizer the libraries not built with it are listed, with the
# reason, in tests/tsan.supp.
if(MORVIK_TSAN)
  list(APPEND MORVIK_SANITIZER_ENV TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp)
endif()

# morvik_test_home(<test name> <variable>)
#
# Sets <variable> to the environment that gives a test, and every program it
# starts (window manager, tray, screenshots, GL and font caches), a HOME and
# XDG folders of its own under the build folder: a test never writes into
# the home of whoever runs it. scripts/test fails when that home gains a file.
function(morvik_test_home name out)
  set(root ${CMAKE_BINARY_DIR}/testenv/${name})
  file(MAKE_DIRECTORY ${root}/home ${root}/data ${root}/run ${root}/config ${root}/cache)
  file(CHMOD ${root}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(${out}
    HOME=${root}/home
    XDG_DATA_HOME=${root}/data
    XDG_CONFIG_HOME=${root}/config
    XDG_CACHE_HOME=${root}/cache
    XDG_RUNTIME_DIR=${root}/run
    # No JACK server runs here: its client would make its registry in
    # /dev/shm, and waits forever on a lock there that a test ended in the
    # middle of opening it leaves held.
    GST_PLUGIN_FEATURE_RANK=jackaudiosink:NONE
    PARENT_SCOPE)
endfunction()

function(morvik_add_test)
  cmake_parse_arguments(T "XVFB" "TARGET;NAME;TIMEOUT" "LABELS;ENVIRONMENT;ARGS" ${ARGN})
  if(NOT T_NAME)
    set(T_NAME ${T_TARGET})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_NAME IN_LIST MORVIK_TIMING_TESTS)
    list(APPEND T_LABELS timing)
  endif()
  set(root ${CMAKE_BINARY_DIR}/testenv/${T_NAME})
  morvik_test_home(${T_NAME} home_env)
  set(env
    QT_QPA_PLATFORM=offscreen
    QT_QUICK_BACKEND=software
    QTWEBENGINE_DISABLE_SANDBOX=1
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
    ${home_env}
    MORVIK_SERVICE_INI=${root}/service.ini
    MORVIK_BIN_DIR=${CMAKE_BINARY_DIR}/bin
    ${MORVIK_SANITIZER_ENV}
    ${T_ENVIRONMENT})
  if(T_XVFB)
    list(FILTER env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
    list(APPEND env QT_QPA_PLATFORM=xcb)
    add_test(NAME ${T_NAME} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/lib/with_display.sh 1600x1000x24
                              $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
  else()
    add_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env}"
    TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${root})
endfunction()
