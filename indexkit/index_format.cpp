// SPDX-License-Identifier: MIT
// Decoding and encoding of the index header, side by side so that what the
// kit accepts and what the builder writes are read off one layout.
#include "indexkit/index_format.h"

#include <algorithm>
#include <cstring>

#include "base/coding.h"

namespace zortools::indexkit {

// The block must have at least 125 readable bytes, since the search for the NUL may run to offset
// 124.
std::optional<IndexHeader> decode_index_header(const uint8_t* block) {
    IndexHeader h;
    h.root = decode_u32(block + HEADER_ROOT);
    h.blocks = decode_u32(block + HEADER_BLOCKS);
    h.key_length = decode_i16(block + HEADER_KEY_LENGTH);
    h.keys_per_block = decode_i16(block + HEADER_KEYS_PER_BLOCK);
    h.key_type = decode_i16(block + HEADER_KEY_TYPE);
    h.entry_length = decode_i16(block + HEADER_ENTRY_LENGTH);
    h.unique = block[HEADER_UNIQUE] != 0;

    const uint8_t* expression = block + HEADER_EXPRESSION;
    const void* nul = std::memchr(expression, 0, EXPRESSION_LIMIT);
    if (nul == nullptr) return std::nullopt;
    h.key_expression.assign(reinterpret_cast<const char*>(expression),
                            static_cast<size_t>(static_cast<const uint8_t*>(nul) - expression));

    if (h.key_length < MIN_KEY_LENGTH || h.key_length > MAX_KEY_LENGTH) return std::nullopt;
    // This must come before keys_per_block, which divides by the entry length: the file may hold 0
    // or a negative number there.
    if (h.entry_length < MIN_ENTRY_LENGTH || h.entry_length > MAX_ENTRY_LENGTH) {
        return std::nullopt;
    }
    const int extra = h.entry_length - h.key_length;
    // A key length of 10 allows entry lengths 18 to 21.
    if (extra < MIN_ENTRY_EXTRA || extra > MAX_ENTRY_EXTRA) return std::nullopt;
    if (h.keys_per_block != keys_per_block(h.entry_length)) return std::nullopt;
    // This also refuses a block count of 0. A root of 0 can pass; lookup reports it as a pointer
    // to the header.
    if (h.root >= h.blocks) return std::nullopt;
    return h;
}

// Nothing is checked here: lengths that decode_index_header would refuse are written as they are.
void encode_index_header(const IndexHeader& header, uint8_t* block) {
    encode_u32(block + HEADER_ROOT, header.root);
    encode_u32(block + HEADER_BLOCKS, header.blocks);
    encode_i16(block + HEADER_KEY_LENGTH, header.key_length);
    encode_i16(block + HEADER_KEYS_PER_BLOCK, header.keys_per_block);
    encode_i16(block + HEADER_KEY_TYPE, header.key_type);
    encode_i16(block + HEADER_ENTRY_LENGTH, header.entry_length);
    block[HEADER_UNIQUE] = header.unique ? 1 : 0;
    // A longer expression is cut without notice: of 120 characters 100 are kept, and the NUL lands
    // at offset 124, the last one the decoder searches.
    const size_t length = std::min(header.key_expression.size(), MAX_EXPRESSION_LENGTH);
    std::memcpy(block + HEADER_EXPRESSION, header.key_expression.data(), length);
    block[HEADER_EXPRESSION + length] = 0;
}

}  // namespace zortools::indexkit
