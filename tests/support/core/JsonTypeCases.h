// Texts from connected processes and the "type" the core reads from each: the
// decoder and the inbound handling must agree on every one.
#ifndef NORVA_TEST_JSON_TYPE_CASES_H
#define NORVA_TEST_JSON_TYPE_CASES_H

#include <string>
#include <vector>

namespace norva {
namespace test {

// The text is a std::string because one case carries a NUL in its middle. There is no separate
// flag for a failed reading: broken JSON, a text that is no object, and a type that is no string
// are all expected as an empty strType.
struct JsonTypeCase {
    const char* pszName;
    std::string strText;
    std::string strType;  // empty: no usable type
};

inline const std::vector<JsonTypeCase>& JsonTypeCases()
{
    // The case with a NUL after the object passes its length, 12 bytes of object + 1 NUL + 4 of
    // "junk" = 17; built from the pointer alone, the string would end at the brace and become a
    // valid text.
    static const std::vector<JsonTypeCase> s_cases = {
        {"object with a string type", R"({"type":"X","data":1})", "X"},
        {"type not first", R"({"a":[1,{"type":"inner"}],"type":"outer"})", "outer"},
        {"type twice: the first counts", R"({"type":"first","type":"second"})", "first"},
        {"type twice, the first not a string", R"({"type":1,"type":"second"})", ""},
        {"not JSON", "hello", ""},
        {"not JSON, high bytes", "hello \xff\xfe", ""},
        {"array", R"(["type","X"])", ""},
        {"array of a typed object", R"([{"type":"X"}])", ""},
        {"number", "42", ""},
        {"null", "null", ""},
        {"numeric type", R"({"type":5})", ""},
        {"object type", R"({"type":{"a":"b"}})", ""},
        {"object type with a type inside", R"({"type":{"type":"X"}})", ""},
        {"no type", R"({"kind":"X"})", ""},
        {"escaped NUL inside the type", R"({"type":"ab\u0000cd"})", "ab"},
        {"trailing text after the object", R"({"type":"X"} {})", ""},
        {"NUL after the object", std::string("{\"type\":\"X\"}\0junk", 17), ""},
        {"unterminated object", R"({"type":"X")", ""},
        {"escapes decoded", R"({"type":"a\"b\u00e9"})", "a\"b\xc3\xa9"},
    };
    return s_cases;
}

}  // namespace test
}  // namespace norva

#endif
