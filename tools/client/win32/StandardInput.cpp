#include "StandardInput.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace norva {
namespace client {

// In text mode the C runtime would turn CR LF into LF and stop at Ctrl+Z.
std::string ReadAllStandardInput()
{
    _setmode(_fileno(stdin), _O_BINARY);
    std::string strInput;
    char arrBuffer[65536];
    size_t nRead = 0;
    while ((nRead = std::fread(arrBuffer, 1, sizeof(arrBuffer), stdin)) > 0) {
        strInput.append(arrBuffer, nRead);
    }
    return strInput;
}

}  // namespace client
}  // namespace norva
