#include "hvkos/Guid.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>

namespace hvkos {

std::u16string NewGuidText()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        // The crypto library's source failed (no entropy): fall back to the kernel's.
        std::random_device rd;
        for (auto& x : b) {
            x = static_cast<unsigned char>(rd());
        }
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant

    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return std::u16string(text, text + 38);
}

}  // namespace hvkos
