#pragma once
// Unicode conversions between UTF-8, UTF-16 and UTF-32 used by the IM
// wrapper (the library's path, and ready for its texts). UTF-16 is
// char16_t here: wchar_t is 32 bits wide on this platform.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nim {

namespace utf {

using UTF32 = uint32_t;
using UTF16 = char16_t;
using UTF8 = uint8_t;

enum ConversionResult {
    conversionOK = 0,    // the whole source converted
    sourceExhausted = 1, // the source ended inside a sequence
    targetExhausted = 2, // no room for the next code point
    sourceIllegal = 3    // an illegal sequence in the source
};

enum ConversionFlags {
    strictConversion = 0, // stop at an unpaired surrogate
    lenientConversion     // write U+FFFD instead
};

// Each advances *sourceStart and *targetStart past what it converted.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);

// One sequence of the given length (1 to 4) is legal UTF-8.
bool isLegalUTF8(const UTF8* source, int length);
// The sequence at source, as long as its first byte announces, is legal
// and fits before sourceEnd.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

} // namespace utf

// Whole-text conversions in 8 KB steps; false (and an empty result) when
// the input is cut inside a sequence or holds an illegal one. Encoded
// surrogates (ED A0 80 to ED BF BF) are illegal UTF-8 and refused the same
// way, never turned into U+FFFD.
bool UTF8ToUTF16(const char* text, size_t length, std::u16string& out);
bool UTF16ToUTF8(const char16_t* text, size_t length, std::string& out);

} // namespace nim
