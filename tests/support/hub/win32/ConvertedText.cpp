#include "ConvertedText.h"

namespace norva {
namespace test {

// The tests run under code page 1252, wine's default.
ConvertedText ConvertedEAcute() { return {"\xe9", false}; }

}  // namespace test
}  // namespace norva
