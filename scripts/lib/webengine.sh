# Sourced by the scripts that start the client: the web pages' engine
# (Chromium) refuses to start as root unless its sandbox is switched off, and
# under Xvfb it renders in software.
# webengine_env [xvfb]
webengine_env() {
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  if [ "${1:-}" = xvfb ]; then export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"; fi
}
