/*
 * Scrambles reply bodies with a chained XOR-and-rotate and gives lower-case hex MD5 digests
 * through Qt. The service uses these for scripted scrambled replies, for the sign check on the
 * common query and for installer digests.
 */
#include "scramble.h"

#include <QCryptographicHash>

namespace standin {

std::string scramble(const std::string& plain)
{
    std::string out(plain.size(), '\0');
    unsigned char prev = 0xA6;
    for (size_t i = 0; i < plain.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(plain[i]) ^ prev;
        // Rotates x left by 3 within a byte: the top three bits wrap to the bottom, e.g. 0x81
        // becomes 0x0C.
        const unsigned char s = static_cast<unsigned char>((x << 3) | (x >> 5));
        out[i] = static_cast<char>(s);
        prev = s;
    }
    return out;
}

std::string md5_hex(const std::string& data)
{
    // fromRawData wraps the string's bytes for hashing, so embedded zero bytes count.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(data.data(), static_cast<int>(data.size())),
        QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

} // namespace standin
