#include "src/util/typed_text.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/echo_forms.h"

namespace {

using namespace std::string_literals;
using vx7::util::TypedTexts;

const std::string typedTexts[] = {
    " P4ss-pasted-7787 ",
    "Cr\u00e8me-br\u00fbl\u00e9e",   // composed, as typed
    "Cre\u0300me-bru\u0302le\u0301e", // decomposed, as typed
    "Stra\u00dfe-\u0130stanbul",
    "<pw>&amp;\"x'%41",
    "Correct-Horse-Battery-Staple",
    "\u00c6ble t\u00e5rn + 7",
    "password",
};

// Every form of every typed text is found, alone and inside a service's sentence.
TEST(TypedTexts, FindEveryFormInWhichAServiceRepeatsWhatWasTyped)
{
    for (const auto& typed : typedTexts) {
        TypedTexts texts(std::vector<std::string>{typed});
        for (const auto& form : vx7::testing::echoForms(typed)) {
            EXPECT_TRUE(texts.heldIn(form.text)) << typed << ": " << form.name << ": " << form.text;
            EXPECT_TRUE(texts.heldIn("Unknown user " + form.text + ".")) << typed << ": " << form.name;
        }
    }
}

TEST(TypedTexts, FindAPartOfFourCharactersOrAShortTextWhole)
{
    const std::tuple<std::vector<std::string>, std::string, bool> cases[] = {
        {{"Correct-Horse"}, "Wrong: ORSE", true},
        {{"Correct-Horse"}, "Wrong: ors", false},
        {{"Correct-Horse"}, "Wrong username or password", false},
        // A text shorter than four characters counts whole, however it is trimmed or cased.
        {{" ab "}, "crAB", true},
        {{"ab"}, "a b", false},
        {{"ab"}, "a&#98;", true},
        {{"\u00e6"}, "\u00c6", true},
        {{"\u00e6"}, "ae", false},
        // Blanks alone hide nothing, nor does an empty text.
        {{"", "   "}, "   anything   ", false},
        {{"x", "y"}, "y", true},
        // An escape that is not well formed is compared as it stands.
        {{"%zz1"}, "%ZZ1", true},
        {{"a&b;c"}, "a&amp;b;c", true},
        {{"&#12345678;"}, "&#12345678;", true},
        {{"\\ud800x"}, "\\ud800x", true},
        // Bytes that are not UTF-8 are replacement characters on both sides.
        {{"ab\xff\xfe"}, "ab\xfe\xff", true},
        {{"abcd"}, "", false},
    };
    for (const auto& [typed, text, held] : cases) {
        EXPECT_EQ(TypedTexts(typed).heldIn(text), held) << typed.front() << " in " << text;
    }
}

// A repeated letter costs one pass per round of decoding, not one per letter and window.
TEST(TypedTexts, ALongRepeatedTextIsComparedInOnePass)
{
    const std::string line(16000, 'a');
    EXPECT_TRUE(TypedTexts(std::vector<std::string>{std::string(100, 'a')}).heldIn(line));
    EXPECT_FALSE(TypedTexts(std::vector<std::string>{"baaa"}).heldIn(line));
    EXPECT_FALSE(TypedTexts(std::vector<std::string>{"aab"}).heldIn(line));
    EXPECT_FALSE(TypedTexts(std::vector<std::string>{"aaab"}).heldIn(std::string(16000, '%') + "aaa"));
}

TEST(DecodeEscapes, DecodesOneLayerOfEachKindAndKeepsWhatIsNotAnEscape)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"(a\"b\\c\/d\n\u00e6\ud83d\ude00)", "a\"b\\c/d\n\u00e6\U0001F600"},
        {R"(\ud800 \udc00 \u12 \x)", "\ufffd \ufffd \\u12 \\x"},
        {"&lt;&GT;&amp;amp;&quot;&apos;&nbsp;&#230;&#xE6;&#Xe6&#0;&#99999999;",
         "<>&amp;\"'\u00a0\u00e6\u00e6\u00e6\0\ufffd"s},
        {"&#; &#x; &ampx &unknown;", "&#; &#x; &ampx &unknown;"},
        {"%41%c3%a6%4%zz%", "A\u00e6%4%zz%"},
        {"a+b", "a+b"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(vx7::util::decodeEscapes(text), decoded) << text;
    }
}

} // namespace
