#include "ConvertedText.h"

namespace norva {
namespace it {

// The local narrow encoding is UTF-8 itself.
ConvertedText ConvertedEAcute() { return {"\xc3\xa9", true}; }

}  // namespace it
}  // namespace norva
