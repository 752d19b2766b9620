/*
 * Converts text between UTF-8, UTF-16 and UTF-32. Helpers in the anonymous namespace each read one
 * code point from a source buffer or write one to a target buffer. Each public ConvertXtoY loop
 * pairs a reader with a writer until the source ends or a step fails. Each loop then stores its
 * advanced source and target pointers back through its double-pointer arguments, so a caller can
 * see how far conversion got and resume from there. UTF8ToUTF16 and UTF16ToUTF8 wrap these loops
 * for whole strings: they convert into a fixed stack buffer chunk by chunk and append each chunk
 * to the output.
 */
#include "nim_utf.h"

#include <array>

namespace nim {
namespace utf {
namespace {

// Written in place of lone surrogates and out-of-range values when flags is not strictConversion,
// and by utf8_length for values past U+10FFFF whatever the flags.
constexpr UTF32 kReplacementChar = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxUtf32 = 0x10FFFF;
constexpr UTF32 kSurHighStart = 0xD800;
constexpr UTF32 kSurHighEnd = 0xDBFF;
constexpr UTF32 kSurLowStart = 0xDC00;
constexpr UTF32 kSurLowEnd = 0xDFFF;
// Surrogate pair arithmetic: subtract 0x10000, then the high unit takes the top 10 bits and the
// low unit the bottom 10. For U+1F600, 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF =
// 0x200 gives 0xDE00.
constexpr int kHalfShift = 10;
constexpr UTF32 kHalfBase = 0x10000;
constexpr UTF32 kHalfMask = 0x3FF;

// Trailing bytes announced by a lead byte (0 to 5).
constexpr std::array<uint8_t, 256> make_trailing()
{
    // ASCII and continuation bytes alike, every byte below 0xC0, count as 0 trailing bytes. A
    // stray continuation byte therefore reads as a one-byte sequence, which isLegalUTF8 then
    // rejects.
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = i < 0xC0 ? 0 : i < 0xE0 ? 1 : i < 0xF0 ? 2 : i < 0xF8 ? 3 : i < 0xFC ? 4 : 5;
    return t;
}
constexpr std::array<uint8_t, 256> kTrailingBytes = make_trailing();

// Subtracted after assembling a sequence, to remove the marker bits.
constexpr UTF32 kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                       0x03C82080UL, 0xFA082080UL, 0x82082080UL};
// Indexed by the total byte count, 1 to 4 in use, giving the marker ORed into the lead byte.
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool is_surrogate(UTF32 ch) { return ch >= kSurHighStart && ch <= kSurLowEnd; }

// Reads one legal-or-not sequence; returns the result code, the code point in ch.
ConversionResult read_utf8(const UTF8*& source, const UTF8* sourceEnd, UTF32& ch)
{
    // A sequence needs extra + 1 bytes; when fewer remain, it reports sourceExhausted. As in the
    // illegal case, source is not moved, so the caller's pointer stays on the lead byte.
    const unsigned extra = kTrailingBytes[*source];
    if (static_cast<std::ptrdiff_t>(extra) >= sourceEnd - source)
        return sourceExhausted;
    // isLegalUTF8 returns false for lengths 5 and 6, so only extra values 0 to 3 reach the switch
    // below.
    if (!isLegalUTF8(source, static_cast<int>(extra) + 1))
        return sourceIllegal;
    ch = 0;
    switch (extra) {
    // Each byte is added and then shifted six bits left, marker bits included; all the marker bits
    // are removed afterwards in one subtraction.
    case 5: ch += *source++; ch <<= 6; [[fallthrough]];
    case 4: ch += *source++; ch <<= 6; [[fallthrough]];
    case 3: ch += *source++; ch <<= 6; [[fallthrough]];
    case 2: ch += *source++; ch <<= 6; [[fallthrough]];
    case 1: ch += *source++; ch <<= 6; [[fallthrough]];
    case 0: ch += *source++;
    }
    ch -= kOffsetsFromUTF8[extra];
    return conversionOK;
}

// Bytes needed for ch in UTF-8; anything past U+10FFFF is written as U+FFFD.
unsigned utf8_length(UTF32& ch)
{
    // Takes ch by reference because it may rewrite it, so callers must pass the rewritten value on
    // to write_utf8 for the 3-byte length to match U+FFFD.
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    if (ch < 0x10000)
        return 3;
    if (ch <= kMaxUtf32)
        return 4;
    ch = kReplacementChar;
    return 3;
}

void write_utf8(UTF8*& target, UTF32 ch, unsigned bytes)
{
    // (ch | 0x80) & 0xBF keeps the low six bits under the 10xxxxxx continuation prefix. For U+00E9
    // in 2 bytes, the last byte is 0xA9; then ch >> 6 = 3, and the lead byte is 3 | 0xC0 = 0xC3.
    constexpr UTF32 byteMask = 0xBF;
    constexpr UTF32 byteMark = 0x80;
    // Jumps to the end of the sequence and fills it backwards, lowest bits last; the final +=
    // leaves target just past the bytes written.
    target += bytes;
    switch (bytes) {
    case 4: *--target = static_cast<UTF8>((ch | byteMark) & byteMask); ch >>= 6; [[fallthrough]];
    case 3: *--target = static_cast<UTF8>((ch | byteMark) & byteMask); ch >>= 6; [[fallthrough]];
    case 2: *--target = static_cast<UTF8>((ch | byteMark) & byteMask); ch >>= 6; [[fallthrough]];
    case 1: *--target = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
    }
    target += bytes;
}

// Reads one code point from UTF-16, pairing surrogates.
ConversionResult read_utf16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& ch)
{
    const UTF16* start = source;
    ch = *source++;
    if (ch >= kSurHighStart && ch <= kSurHighEnd) {
        // A high surrogate as the last unit gives sourceExhausted with source rewound, even in
        // lenient mode, so that a caller with more input can retry the pair.
        if (source >= sourceEnd) {
            source = start;
            return sourceExhausted;
        }
        const UTF32 ch2 = *source;
        if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd) {
            ch = ((ch - kSurHighStart) << kHalfShift) + (ch2 - kSurLowStart) + kHalfBase;
            ++source;
        } else if (flags == strictConversion) {
            source = start;
            return sourceIllegal;
        } else {
            ch = kReplacementChar;
        }
    } else if (ch >= kSurLowStart && ch <= kSurLowEnd) {
        // A lone low surrogate is rewound and illegal under strictConversion; otherwise it becomes
        // U+FFFD.
        if (flags == strictConversion) {
            source = start;
            return sourceIllegal;
        }
        ch = kReplacementChar;
    }
    return conversionOK;
}

// Writes ch as UTF-16; the caller rewinds the source on anything but OK.
ConversionResult write_utf16(UTF16*& target, UTF16* targetEnd, UTF32 ch, ConversionFlags flags)
{
    // On targetExhausted nothing is written, and target is left where it was.
    if (target >= targetEnd)
        return targetExhausted;
    if (ch <= kMaxBmp) {
        if (is_surrogate(ch)) {
            if (flags == strictConversion)
                return sourceIllegal;
            *target++ = static_cast<UTF16>(kReplacementChar);
        } else {
            *target++ = static_cast<UTF16>(ch);
        }
    } else if (ch > kMaxUtf32) {
        if (flags == strictConversion)
            return sourceIllegal;
        *target++ = static_cast<UTF16>(kReplacementChar);
    } else {
        // A supplementary character needs two free units; with only one left, neither is written,
        // so a pair is never split across buffers.
        if (target + 1 >= targetEnd)
            return targetExhausted;
        ch -= kHalfBase;
        *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurHighStart);
        *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurLowStart);
    }
    return conversionOK;
}

} // namespace

// Checks one sequence of length bytes, walking backwards from its last byte; only lengths 1 to 4
// can pass. Continuation bytes must lie in 0x80..0xBF, and the second byte gets a tighter range
// after some leads: at least A0 after E0 and at least 90 after F0, which rules out overlong forms,
// and at most 8F after F4, which keeps values at or below U+10FFFF.
bool isLegalUTF8(const UTF8* source, int length)
{
    UTF8 a;
    const UTF8* srcptr = source + length;
    switch (length) {
    default:
        return false;
    case 4:
        if ((a = (*--srcptr)) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = (*--srcptr)) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        if ((a = (*--srcptr)) > 0xBF)
            return false;
        switch (*source) {
        case 0xE0: if (a < 0xA0) return false; break;
        // ED A0..BF would encode a surrogate (U+D800..U+DFFF): not UTF-8.
        case 0xED: if (a < 0x80 || a > 0x9F) return false; break;
        case 0xF0: if (a < 0x90) return false; break;
        case 0xF4: if (a < 0x80 || a > 0x8F) return false; break;
        default: if (a < 0x80) return false;
        }
        [[fallthrough]];
    case 1:
        // Leads 0x80..0xC1 are refused: continuation bytes cannot start a sequence, and C0 or C1
        // could only start overlong two-byte forms.
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    // Final bound on the lead byte: anything above F4 is refused, whatever the length.
    return *source <= 0xF4;
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd)
{
    // Reads *source before any bounds check, so source must be below sourceEnd; a sequence that
    // would run past sourceEnd gives false.
    const int length = kTrailingBytes[*source] + 1;
    if (length > sourceEnd - source)
        return false;
    return isLegalUTF8(source, length);
}

// flags reaches only write_utf16, so malformed UTF-8 gives sourceIllegal even in lenient mode. A
// read failure leaves source on the bad sequence, and a write failure rewinds it there, so
// *sourceStart names the first unconverted byte.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        const UTF8* start = source;
        UTF32 ch = 0;
        result = read_utf8(source, sourceEnd, ch);
        if (result != conversionOK)
            break;
        result = write_utf16(target, targetEnd, ch, flags);
        if (result != conversionOK) {
            source = start;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* start = source;
        UTF32 ch = 0;
        result = read_utf16(source, sourceEnd, flags, ch);
        if (result != conversionOK)
            break;
        // utf8_length may have turned ch into U+FFFD. If the bytes do not fit, the source is
        // rewound to the unit or pair of this code point.
        const unsigned bytes = utf8_length(ch);
        if (target + bytes > targetEnd) {
            source = start;
            result = targetExhausted;
            break;
        }
        write_utf8(target, ch, bytes);
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const UTF8* start = source;
        UTF32 ch = 0;
        result = read_utf8(source, sourceEnd, ch);
        if (result != conversionOK)
            break;
        // Checked after reading, so the source is rewound to the start of the sequence when the
        // output is full.
        if (target >= targetEnd) {
            source = start;
            result = targetExhausted;
            break;
        }
        if (is_surrogate(ch) || ch > kMaxUtf32) {
            if (flags == strictConversion) {
                source = start;
                result = sourceIllegal;
                break;
            }
            ch = kReplacementChar;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// source advances only after a successful write, so on failure it already points at the
// unconverted value and needs no rewind.
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source;
        if (is_surrogate(ch) || ch > kMaxUtf32) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            ch = kReplacementChar;
        }
        const unsigned bytes = utf8_length(ch);
        if (target + bytes > targetEnd) {
            result = targetExhausted;
            break;
        }
        write_utf8(target, ch, bytes);
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Lenient mode turns lone surrogates into U+FFFD; a high surrogate at the very end still stops the
// loop with sourceExhausted.
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* start = source;
        UTF32 ch = 0;
        result = read_utf16(source, sourceEnd, flags, ch);
        if (result != conversionOK)
            break;
        if (target >= targetEnd) {
            source = start;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        // Passes each value unchecked to write_utf16, which applies flags to surrogates and
        // out-of-range values and needs two free units for anything above U+FFFF.
        result = write_utf16(target, targetEnd, *source, flags);
        if (result != conversionOK)
            break;
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace utf

namespace {
// Stack buffer size in bytes: 4096 UTF-16 units in UTF8ToUTF16, 8192 bytes in UTF16ToUTF8.
constexpr size_t kWorkBytes = 8192;
}

bool UTF8ToUTF16(const char* text, size_t length, std::u16string& out)
{
    out.clear();
    if (length == 0)
        return true;
    // length counts input bytes; the loop stops at source + length and does not look for a
    // terminator.
    utf::UTF16 buffer[kWorkBytes / sizeof(utf::UTF16)];
    const auto* source = reinterpret_cast<const utf::UTF8*>(text);
    const auto* sourceEnd = source + length;
    // Each pass converts into the start of buffer, and 4096 units always have room for at least
    // one character, so every pass makes progress.
    while (source < sourceEnd) {
        utf::UTF16* target = buffer;
        const auto result = utf::ConvertUTF8toUTF16(&source, sourceEnd, &target,
                                                    buffer + kWorkBytes / sizeof(utf::UTF16),
                                                    utf::lenientConversion);
        out.append(buffer, static_cast<size_t>(target - buffer));
        // targetExhausted only means the buffer filled: the chunk is already appended, and the
        // loop continues where the source stopped. Any other result, such as a truncated final
        // sequence or a malformed byte, discards all output and returns false.
        if (result != utf::conversionOK && result != utf::targetExhausted) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool UTF16ToUTF8(const char16_t* text, size_t length, std::string& out)
{
    out.clear();
    if (length == 0)
        return true;
    utf::UTF8 buffer[kWorkBytes];
    const utf::UTF16* source = text;
    const utf::UTF16* sourceEnd = text + length;
    while (source < sourceEnd) {
        utf::UTF8* target = buffer;
        // Lenient mode writes lone surrogates as U+FFFD in three bytes, but a trailing high
        // surrogate still ends in sourceExhausted, which clears out and returns false.
        const auto result = utf::ConvertUTF16toUTF8(&source, sourceEnd, &target, buffer + kWorkBytes,
                                                    utf::lenientConversion);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(target - buffer));
        if (result != utf::conversionOK && result != utf::targetExhausted) {
            out.clear();
            return false;
        }
    }
    return true;
}

} // namespace nim
