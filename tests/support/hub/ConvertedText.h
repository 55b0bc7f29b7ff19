// How the library holds a text it has converted from UTF-8 to the local narrow
// encoding: POSIX keeps the UTF-8 bytes, Windows holds the active code page's.
#ifndef NORVA_TEST_CONVERTED_TEXT_H
#define NORVA_TEST_CONVERTED_TEXT_H

#include <string>

namespace norva {
namespace test {

struct ConvertedText {
    std::string strBytes;
    bool bUtf8;  // so the programs print the bytes as a string, not base64
};

// "é" (UTF-8 C3 A9) once converted.
ConvertedText ConvertedEAcute();

}  // namespace test
}  // namespace norva

#endif
