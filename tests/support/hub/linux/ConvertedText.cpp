#include "ConvertedText.h"

namespace norva {
namespace test {

// The local narrow encoding is UTF-8 itself.
ConvertedText ConvertedEAcute() { return {"\xc3\xa9", true}; }

}  // namespace test
}  // namespace norva
