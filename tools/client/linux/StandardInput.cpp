/*
 * Drains std::cin through its stream buffer, whose iterators do not skip whitespace.
 */
#include "StandardInput.h"

#include <iostream>
#include <iterator>

namespace norva {
namespace client {

std::string ReadAllStandardInput()
{
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace client
}  // namespace norva
