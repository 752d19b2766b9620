#pragma once
// Where the sound probe of platform/sound.h looks, so that tests can point
// it at folders of their own.
#include <string>

namespace platform::sound {

struct Places
{
    // PULSE_SERVER: when set, the only PulseAudio servers there are.
    bool pulseServerSet = false;
    std::string pulseServer;
    // XDG_RUNTIME_DIR, holding the session's server at pulse/native (also
    // PipeWire's, which speaks the same protocol); "" when unset.
    std::string runtimeDir;
    // The system-wide server's socket.
    std::string systemServer = "/run/pulse/native";
    // Where the sound devices are (playback ones: pcmC<card>D<device>p).
    std::string deviceDir = "/dev/snd";
};

// The places of this session, from its environment.
Places session_places();

bool output_available(const Places& places, std::string* why = nullptr);

} // namespace platform::sound
