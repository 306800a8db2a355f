/*
 * Turns state bytes or text into a value tree only after checks that need no recursion: fromBlock
 * unpacks the "VC2!" header and length, cuts the text at the first zero byte, and hands it to
 * parse, which requires strict UTF-8 and a pass of PlainXmlChecker before the framework's
 * XmlDocument and ValueTree::fromXml ever see it. PlainXmlChecker moves one cursor through the
 * bytes, keeping a stack of open element names and whole-document counts of elements and
 * attributes checked against the header's limits. Every rejection on the way gives an invalid
 * ValueTree rather than an error.
 */
#include "plugin/state/StateText.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qz::statetext
{
namespace
{
// Unlike isAsciiSpace, vertical tab and form feed are not space here, so text with them between
// tokens is rejected.
constexpr bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
// Names are ASCII only and have no colon, so namespaced or non-ASCII tag and attribute names are
// refused.
constexpr bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

// Gives -1 for any character that is not a hex digit, which readReference takes as a refusal.
int hexValue (char c) noexcept
{
    if (isDigit (c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A single pass over the text with an explicit stack of open elements. Everything it accepts is
// parsed by the framework's reader with the same nesting it counts here.
class PlainXmlChecker
{
public:
    PlainXmlChecker (const char* text, size_t length) : p (text), end (text + length) {}

    // The root tag must come first after optional white space, comments and declarations; a
    // self-closing root leaves the stack empty and skips the loop.
    bool run()
    {
        if (! skipMisc (true) || ! atStartTag() || ! readStartTag())
            return false;
        while (! open.empty())
        {
            // Inside the root only comments may come between tags and each step must start at '<',
            // so character data between elements is refused; the p + 1 test makes reading p[1]
            // below stay in bounds.
            if (! skipMisc (false) || p >= end || *p != '<' || p + 1 >= end)
                return false;
            const bool ok = p[1] == '/' ? readEndTag() : (atStartTag() && readStartTag());
            if (! ok)
                return false;
        }
        return skipMisc (true) && p == end;
    }

private:
    const char* p;
    const char* const end;
    // Views into the checked text, so the text must outlive the checker.
    std::vector<std::string_view> open;
    // Totals for the whole document, compared with kMaxElements and kMaxAttributes.
    int elements = 0;
    int attributes = 0;

    bool at (std::string_view s) const noexcept
    {
        // The length test comes first so memcmp never reads past the end.
        return static_cast<size_t> (end - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
    }

    bool atStartTag() const noexcept { return p + 1 < end && *p == '<' && isNameStart (p[1]); }

    bool skipSpace() noexcept
    {
        const char* start = p;
        while (p < end && isSpace (*p))
            ++p;
        return p != start;
    }

    // On failure p is left at the end and the caller refuses the text.
    bool skipPast (std::string_view terminator) noexcept
    {
        for (; p < end; ++p)
        {
            if (at (terminator))
            {
                p += terminator.size();
                return true;
            }
        }
        return false;
    }

    // White space and comments; processing instructions too outside the root element.
    bool skipMisc (bool outsideRoot) noexcept
    {
        // Any run of comments and processing instructions with white space between them is
        // skipped; an unterminated one refuses the whole text.
        for (;;)
        {
            skipSpace();
            if (at ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (outsideRoot && at ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName (std::string_view& name) noexcept
    {
        const char* start = p;
        if (p >= end || ! isNameStart (*p))
            return false;
        while (p < end && isNameChar (*p))
            ++p;
        name = std::string_view (start, static_cast<size_t> (p - start));
        return true;
    }

    // One of the five named references or a numeric one naming a character other than 0 or a
    // surrogate; the framework's reader consumes exactly these characters for them.
    bool readReference() noexcept
    {
        // Each named reference must include its semicolon, so a bare '&' or another name such as
        // "&nbsp;" is refused.
        for (const char* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        {
            if (at (named))
            {
                p += std::strlen (named);
                return true;
            }
        }
        if (! at ("&#"))
            return false;
        p += 2;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        uint32_t code = 0;
        int digits = 0;
        // Digits are limited to 6 hex or 7 decimal, so code stays below 0x1000000 or 10000000 and
        // cannot overflow; "&#x41;" gives 65 and passes, while "&#0;" and "&#xD800;" fail the
        // range test below.
        for (; p < end && *p != ';'; ++p)
        {
            const int d = hex ? hexValue (*p) : (isDigit (*p) ? *p - '0' : -1);
            if (d < 0 || ++digits > (hex ? 6 : 7))
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<uint32_t> (d);
        }
        // "&#;" has no digits, and a reference running to the end has no ';'.
        if (digits == 0 || p >= end)
            return false;
        ++p;
        return code >= 1 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    bool readAttributeValue() noexcept
    {
        // Either quote character may delimit; inside, a raw '<' is refused and every '&' must
        // begin a valid reference.
        if (p >= end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p == '<')
                return false;
            if (*p == '&')
            {
                if (! readReference())
                    return false;
                continue;
            }
            ++p;
        }
        if (p >= end)
            return false;
        ++p;
        return true;
    }

    // Called with p on '<' after atStartTag; the depth test counts open elements, so an element
    // nested 16 deep may still exist but a child of it is refused.
    bool readStartTag()
    {
        ++p; // '<'
        std::string_view name;
        if (! readName (name) || ++elements > kMaxElements || static_cast<int> (open.size()) >= kMaxDepth)
            return false;

        // Up to kMaxAttributesPerElement names for a linear duplicate search; the count test below
        // runs before storing so the array is never overrun.
        std::string_view seen[kMaxAttributesPerElement];
        int count = 0;
        for (;;)
        {
            // White space is required before each attribute, so text like b="1"c="2" is refused.
            const bool spaced = skipSpace();
            if (at ("/>"))
            {
                // A self-closing element is never pushed and needs no end tag.
                p += 2;
                return true;
            }
            if (p < end && *p == '>')
            {
                ++p;
                open.push_back (name);
                return true;
            }
            std::string_view attribute;
            if (! spaced || ! readName (attribute))
                return false;
            for (int i = 0; i < count; ++i)
                if (seen[i] == attribute)
                    return false;
            if (count == kMaxAttributesPerElement || ++attributes > kMaxAttributes)
                return false;
            seen[count++] = attribute;
            skipSpace();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (! readAttributeValue())
                return false;
        }
    }

    // run calls this only while the stack is non-empty, so open.back() exists; the name must match
    // the innermost open element exactly, case included.
    bool readEndTag() noexcept
    {
        p += 2; // "</"
        std::string_view name;
        if (! readName (name) || name != open.back())
            return false;
        skipSpace();
        if (p >= end || *p != '>')
            return false;
        ++p;
        open.pop_back();
        return true;
    }
};
} // namespace

// Decodes each multibyte sequence from its lead byte; the minimum refuses overlong forms, e.g. C0
// 80 decodes to 0, below 0x80. Stray continuation bytes and leads from F8 up fall to the last
// branch.
bool isStrictUtf8 (const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < length;)
    {
        const unsigned c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra;
        uint32_t code, min;
        if ((c & 0xe0) == 0xc0)
        {
            extra = 1;
            code = c & 0x1f;
            min = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            extra = 2;
            code = c & 0x0f;
            min = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            extra = 3;
            code = c & 0x07;
            min = 0x10000;
        }
        else
            return false;
        // Refuses a sequence cut short by the end, e.g. lead E2 two bytes before the end: 2 <= 2.
        if (length - i <= static_cast<size_t> (extra))
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((s[i + static_cast<size_t> (k)] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (s[i + static_cast<size_t> (k)] & 0x3fu);
        }
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += static_cast<size_t> (extra) + 1;
    }
    return true;
}

bool isPlainXml (const char* text, size_t length)
{
    // The size test comes first so oversized text is never scanned.
    return length <= kMaxTextBytes && PlainXmlChecker (text, length).run();
}

// Repeats the UTF-8 check because preset text reaches this directly, not through fromBlock.
juce::ValueTree parse (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const size_t length = text.getNumBytesAsUTF8();
    if (length > kMaxTextBytes || ! isStrictUtf8 (raw, length) || ! isPlainXml (raw, length))
        return {};
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    // Compared here rather than with hasTagName, which asserts on a difference of case.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("STATE"))
        return {};
    return juce::ValueTree::fromXml (*xml);
}

// A block of 8 bytes or fewer holds a header but no text.
juce::ValueTree fromBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};
    // Assembled byte by byte so the result is the same on any host byte order; bytes 05 00 00 00
    // give 5.
    const uint32_t declared = static_cast<uint32_t> (bytes[4]) | (static_cast<uint32_t> (bytes[5]) << 8)
                              | (static_cast<uint32_t> (bytes[6]) << 16) | (static_cast<uint32_t> (bytes[7]) << 24);
    if (declared == 0)
        return {};
    const char* text = reinterpret_cast<const char*> (bytes + 8);
    // The declared length is clipped to the bytes present: declared 100 in a 50-byte block gives
    // 42.
    size_t length = std::min (static_cast<size_t> (declared), static_cast<size_t> (sizeInBytes) - 8);
    if (const void* zero = std::memchr (text, 0, length))
        length = static_cast<size_t> (static_cast<const char*> (zero) - text);
    if (length == 0 || length > kMaxTextBytes || ! isStrictUtf8 (text, length))
        return {};
    // Length is at most kMaxTextBytes, 64 MiB, so the cast to int cannot overflow.
    return parse (juce::String::fromUTF8 (text, static_cast<int> (length)));
}
} // namespace qz::statetext
