// Where a JSON text from a connected process begins. Every reader of such texts
// treats a leading byte-order mark alike: one complete EF BB BF at the very start
// is skipped (RFC 8259 lets a parser ignore it); anything else is the text itself,
// so a partial mark, a second one, or one after white space fails to parse.
#ifndef NORVA_JSON_TEXT_START_H
#define NORVA_JSON_TEXT_START_H

#include <cstddef>

namespace norva {

// The offset of the JSON text in the nLen bytes at pData: 3 after a byte-order mark, else 0.
size_t JsonTextStart(const char* pData, size_t nLen);

}  // namespace norva

#endif
