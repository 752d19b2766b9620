#include "platform/registry.h"

namespace platform::registry {

// Finds HIGHDPIAWARE, or failing that the GDI scaling pair, in the value and replaces it with
// DPIUNAWARE, keeping the rest of the value. For example, "~ highdpiaware" becomes "~ DPIUNAWARE".
// It returns nullopt when neither is present.
std::optional<std::u16string> dpi_unaware_layers(const std::u16string& value)
{
    // Upper case of each character's low byte, as the layer value is compared.
    std::u16string upper(value.size(), u'\0');
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t low = value[i] & 0xFF;
        upper[i] = low >= u'a' && low <= u'z' ? char16_t(low - u'a' + u'A') : low;
    }
    static const std::u16string kHigh = u"HIGHDPIAWARE";
    static const std::u16string kGdi = u"GDIDPISCALING DPIUNAWARE";
    size_t at = upper.find(kHigh);
    size_t length = kHigh.size();
    if (at == std::u16string::npos) {
        at = upper.find(kGdi);
        length = kGdi.size();
    }
    if (at == std::u16string::npos)
        return std::nullopt;
    std::u16string fixed = value;
    // The match is found in the upper-cased copy, but the replacement is made in the original
    // value, at the same position.
    fixed.replace(at, length, u"DPIUNAWARE");
    return fixed;
}

} // namespace platform::registry
