// Ini texts with the answers the system's private-profile reader gives through
// Utils::ReadIniString (default "D" unless a case names its own). The native
// tests hold IniSnapshot to these answers; the Windows tests write each text to
// a file and hold the system reader and IniSnapshot to them and to each other.
#pragma once

#include <string>

namespace ini_cases {

// One case: the ini text, the section and key asked for, the default passed, and the string the
// reader is expected to return.
struct Case {
    // A short phrase naming the rule the case pins down.
    const char* what;
    // Built from a literal with no NUL byte, so each text is taken whole, including CR, ^Z, VT,
    // FF, a byte-order mark and bytes above 127.
    std::string text;
    // Asked names can carry blanks, other letter case or non-ASCII bytes, and are not always spelt
    // as the file spells them.
    const char* section;
    const char* key;
    // Mostly "D", so an expected "D" means the lookup fell back; the other defaults test how the
    // default itself is trimmed and unquoted.
    const char* dflt;
    // Exact expected bytes; for a missing key this is the default after its own trimming, e.g. "x
    // " gives "x" but "  " gives " ".
    const char* expected;
};

// Each case stands alone. Worked example: in "[S] a=1, [T] b=2, [S] a=3" asking S/a gives "1", and
// asking S/c of the like text with c=3 gives "D", so only the first [S] block is ever read.
// Likewise "k =" followed by "k=v" gives "D": the first k, though empty, hides the later one.
inline const Case kCases[] = {
    {"plain", "[S]\r\na=1\r\n", "S", "a", "D", "1"},
    {"names fold case", "[Sec]\r\nKey=v\r\n", "sEC", "kEY", "D", "v"},
    {"blanks around the line, name and value", "  [S]  \r\n  key \t=  v w  \r\n", "S", "key", "D", "v w"},
    {"blanks around the asked names", "[S]\r\nkey=v\r\n", " S\t", "\x0bkey\x0c", "D", "v"},
    {"blanks inside the brackets", "[ \tS ]\r\nk=v\r\n", "S", "k", "D", "v"},
    {"the first of repeated keys", "[S]\r\nK=1\r\nk=2\r\n", "S", "k", "D", "1"},
    {"a repeated section is never looked at", "[S]\r\na=1\r\n[T]\r\nb=2\r\n[S]\r\nc=3\r\n", "S", "c", "D", "D"},
    {"the first of repeated sections", "[S]\r\na=1\r\n[T]\r\nb=2\r\n[S]\r\na=3\r\n", "S", "a", "D", "1"},
    {"LF line ends", "[S]\nk=v\nm=w\n", "S", "m", "D", "w"},
    {"CR line ends", "[S]\rk=v\rm=w\r", "S", "m", "D", "w"},
    {"a lone CR ends a value", "[S]\r\nk=a\rb\r\n", "S", "k", "D", "a"},
    {"after a lone CR a new line", "[S]\r\nk=a\rb=c\r\n", "S", "b", "D", "c"},
    {"mixed and empty lines", "[S]\r\nk=v\n\r\n\r[T]\r\n\nm=w", "T", "m", "D", "w"},
    {"no line end at the end", "[S]\r\nk=v", "S", "k", "D", "v"},
    {"a line without = reads as the default", "[S]\r\nk\r\n", "S", "k", "D", "D"},
    {"a line without = hides a later key", "[S]\r\nk\r\nk=v\r\n", "S", "k", "D", "D"},
    {"a comment line is a key", "[S]\r\n;k=v\r\n", "S", ";k", "D", "v"},
    {"a comment does not hide the key", "[S]\r\n;k=v\r\nk=w\r\n", "S", "k", "D", "w"},
    {"a hash is no comment either", "[S]\r\n#k=v\r\n", "S", "#k", "D", "v"},
    {"= inside the value", "[S]\r\nk=a=b\r\n", "S", "k", "D", "a=b"},
    {"blanks inside a name", "[S]\r\nmy key = v\r\n", "S", "my key", "D", "v"},
    {"double quotes", "[S]\r\nk=\"v w\"\r\n", "S", "k", "D", "v w"},
    {"single quotes", "[S]\r\nk='v'\r\n", "S", "k", "D", "v"},
    {"quotes after blanks", "[S]\r\nk= \"a b\" \r\n", "S", "k", "D", "a b"},
    {"quotes keep inner blanks", "[S]\r\nk=\" \"\r\n", "S", "k", "D", " "},
    {"quotes around nothing give the default", "[S]\r\nk=\"\"\r\n", "S", "k", "D", "D"},
    {"single quotes around nothing", "[S]\r\nk=''\r\n", "S", "k", "D", "D"},
    {"only the outer quotes go", "[S]\r\nk=\"a\"b\"\r\n", "S", "k", "D", "a\"b"},
    {"different quotes stay", "[S]\r\nk='a\"\r\n", "S", "k", "D", "'a\""},
    {"one quote stays", "[S]\r\nk=\"\r\n", "S", "k", "D", "\""},
    {"an opening quote alone stays", "[S]\r\nk=\"v\r\n", "S", "k", "D", "\"v"},
    {"an empty value gives the default", "[S]\r\nk=\r\n", "S", "k", "D", "D"},
    {"blanks only give the default", "[S]\r\nk=  \t \r\n", "S", "k", "D", "D"},
    {"an empty value hides a later one", "[S]\r\nk =\r\nk=v\r\n", "S", "k", "D", "D"},
    {"a missing key", "[S]\r\nk=v\r\n", "S", "m", "D", "D"},
    {"a missing section", "[S]\r\nk=v\r\n", "T", "k", "D", "D"},
    {"an empty text", "", "S", "k", "D", "D"},
    {"an empty default", "[S]\r\nk=v\r\n", "S", "m", "", ""},
    {"the default loses trailing spaces", "[S]\r\nk=v\r\n", "S", "m", "x  ", "x"},
    {"but not its first character", "[S]\r\nk=v\r\n", "S", "m", "  ", " "},
    {"nor leading spaces", "[S]\r\nk=v\r\n", "S", "m", " x", " x"},
    {"nor tabs", "[S]\r\nk=v\r\n", "S", "m", "x \t", "x \t"},
    {"the default loses its quotes", "[S]\r\nk=v\r\n", "S", "m", "\"q\"", "q"},
    {"quotes around spaces in the default", "[S]\r\nk=v\r\n", "S", "m", "\"x  \"", "x  "},
    {"the default is cut before the quotes", "[S]\r\nk=v\r\n", "S", "m", "x\"  ", "x\""},
    {"a default of quotes around nothing", "[S]\r\nk=v\r\n", "S", "m", "\"\"", "\"\""},
    {"an empty text strips the default too", "", "S", "k", "'q'", "q"},
    {"an empty section name", "k=v\r\n[S]\r\n", "", "k", "D", "D"},
    {"an empty key name", "[S]\r\n=v\r\n", "S", "", "D", "D"},
    {"blank section name: the lines before any section", "k=v\r\n[S]\r\n", " ", "k", "D", "v"},
    {"an empty header comes after those", "[]\r\nk=v\r\n", " ", "k", "D", "D"},
    {"blank key name: the key without a name", "[S]\r\n=v\r\n", "S", " ", "D", "v"},
    {"a header without ] is a key", "[S]\r\n[k=v\r\n", "S", "[k", "D", "v"},
    {"a header without ] keeps the section", "[A]\r\nx=1\r\n[S\r\nk=v\r\n", "A", "k", "D", "v"},
    {"the name runs to the last ]", "[S]]\r\nk=v\r\n", "S]", "k", "D", "v"},
    {"text after the last ] is dropped", "[S]x]y\r\nk=v\r\n", "S]x", "k", "D", "v"},
    {"a header with = is still a header", "[S]\r\n[x]=v\r\nk=w\r\n", "x", "k", "D", "w"},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "D", "v"},
    {"^Z is a blank", "[S]\r\nk=\x1av\x1a\r\n", "S", "k", "D", "v"},
    {"^Z at the end of the file", "[S]\r\nk=v\r\n\x1a\x1a", "S", "k", "D", "v"},
    {"VT and FF are blanks", "[S]\r\nk=\x0bv\x0c\r\n", "S", "k", "D", "v"},
    {"other control bytes are kept", "[S]\r\nk=\x1fv\x1c\r\n", "S", "k", "D", "\x1fv\x1c"},
    {"a no-break space is kept", "[S]\r\nk=\xA0v\xA0\r\n", "S", "k", "D", "\xA0v\xA0"},
    {"a no-break space in an asked name", "[S]\r\nk=v\r\n", "S", "k\xA0", "D", "D"},
    {"bytes above 127 are kept", "[S]\r\nk=\x81\x8D\x8F\x90\x9D\xE9\r\n", "S", "k", "D", "\x81\x8D\x8F\x90\x9D\xE9"},
    {"only ASCII letters fold", "[\xC9t\xE9]\r\nk=v\r\n", "\xE9T\xC9", "k", "D", "D"},
    {"other bytes compare as they are", "[\xC9t\xE9]\r\nk=v\r\n", "\xC9T\xE9", "K", "D", "v"},
};

}  // namespace ini_cases
