#pragma once
// The per-user compatibility layers of the crash dialog's own executable.
#include <optional>
#include <string>

namespace platform::registry {

// Below HKEY_CURRENT_USER; value name = the executable's full path.
inline constexpr char16_t kAppCompatLayersKey[] =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers\\";

// The layer rule: a value holding "HIGHDPIAWARE" (else "GDIDPISCALING
// DPIUNAWARE"), compared in ASCII upper case of each character's low byte,
// gets its first such flag replaced by "DPIUNAWARE"; every other flag stays.
// Nothing: no change is due.
std::optional<std::u16string> dpi_unaware_layers(const std::u16string& value);

// Applies the rule to the REG_SZ value `value_name` of HKCU\`key` and writes
// it back. Every failure is silent: a missing key or value, another type, or
// data without its terminating zero leave everything as it was. True when a
// value was written; always false where there is no registry (Linux).
bool fix_dpi_layer(const std::u16string& key, const std::u16string& value_name);

} // namespace platform::registry
