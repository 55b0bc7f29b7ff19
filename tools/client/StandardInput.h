// Standard input as bytes, for --data-stdin.
#ifndef NORVA_CLIENT_STANDARD_INPUT_H
#define NORVA_CLIENT_STANDARD_INPUT_H

#include <string>

namespace norva {
namespace client {

// Everything up to the end of input, byte for byte.
std::string ReadAllStandardInput();

}  // namespace client
}  // namespace norva

#endif
