/*
 * Reads the header fields of a dBASE III index from fixed offsets in its first block, and hands
 * them back only if the key expression ends in time and the lengths, key count and root block fit
 * together.
 */
#include "indexkit/index_file.h"

#include <cstring>

#include "base/coding.h"

namespace zortools::indexkit {

std::optional<IndexHeader> decode_index_header(const uint8_t* block) {
    IndexHeader h;
    h.root = decode_u32(block);
    h.blocks = decode_u32(block + 4);
    h.key_length = decode_i16(block + 12);
    h.keys_per_block = decode_i16(block + 14);
    h.key_type = decode_i16(block + 16);
    h.entry_length = decode_i16(block + 18);
    h.unique = block[23] != 0;

    const uint8_t* expression = block + EXPRESSION_OFFSET;
    const void* nul = std::memchr(expression, 0, EXPRESSION_LIMIT);
    if (nul == nullptr) return std::nullopt;
    h.key_expression.assign(reinterpret_cast<const char*>(expression),
                            static_cast<const uint8_t*>(nul) - expression);

    if (h.key_length < 2 || h.key_length > 104) return std::nullopt;
    if (h.entry_length < 4 || h.entry_length > 106) return std::nullopt;
    const int extra = h.entry_length - h.key_length;
    if (extra < 8 || extra > 11) return std::nullopt;
    // An entry length of 20 calls for 25 keys; the range check above has already ruled out
    // dividing by 0.
    if (h.keys_per_block != 509 / h.entry_length) return std::nullopt;
    if (h.root >= h.blocks) return std::nullopt;
    return h;
}

}  // namespace zortools::indexkit
