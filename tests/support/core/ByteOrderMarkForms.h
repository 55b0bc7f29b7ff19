// The forms of a leading byte-order mark that every reader of JSON from a
// connected process must treat alike: one complete mark at the very start is
// skipped; a partial mark, a second one, or one after white space is refused.
#ifndef NORVA_TEST_BYTE_ORDER_MARK_FORMS_H
#define NORVA_TEST_BYTE_ORDER_MARK_FORMS_H

#include <string>
#include <vector>

namespace norva {
namespace test {

struct ByteOrderMarkForm {
    const char* pszName;
    std::string strPrefix;  // put before a valid text
    bool bAccepted;
};

inline const std::vector<ByteOrderMarkForm>& ByteOrderMarkForms()
{
    static const std::string kMark = "\xEF\xBB\xBF";
    static const std::vector<ByteOrderMarkForm> s_forms = {
        {"Complete", kMark, true},
        {"FirstByte", "\xEF", false},
        {"FirstTwoBytes", "\xEF\xBB", false},
        {"MiddleByte", "\xBB", false},
        {"LastTwoBytes", "\xBB\xBF", false},
        {"LastByte", "\xBF", false},
        {"FirstAndLastByte", "\xEF\xBF", false},
        {"Doubled", kMark + kMark, false},
        {"CompleteThenPartial", kMark + "\xEF\xBB", false},
        {"AfterASpace", " " + kMark, false},
        {"AfterANewline", "\n" + kMark, false},
    };
    return s_forms;
}

}  // namespace test
}  // namespace norva

#endif
