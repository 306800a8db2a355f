#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// Turns saved-state bytes and preset text into a value tree, treating them as outside input.
//
// The framework's XML reader recurses once per nesting level and expands entities declared in a
// document type, so deep or hostile text could exhaust the stack or the memory before anything is
// checked. The text is therefore first checked, without recursion, against the plain XML that the
// framework writes (elements, quoted attributes, the five named character references and numeric
// ones, comments, white space between elements, a declaration at the top) and against size,
// nesting and count limits, and only then parsed.
namespace qz::statetext
{
constexpr size_t kMaxTextBytes = size_t { 64 } << 20;
constexpr int kMaxDepth = 16;
constexpr int kMaxElements = 200000;
constexpr int kMaxAttributes = 1600000;
constexpr int kMaxAttributesPerElement = 32;

// Whether `text` (UTF-8, `length` bytes) is plain XML within the limits above.
bool isPlainXml (const char* text, size_t length);

// Whether `length` bytes are well-formed UTF-8 without overlong forms, surrogates or zero bytes.
bool isStrictUtf8 (const char* text, size_t length);

// The tree of a state text whose root element is "STATE" (in any case); invalid otherwise.
juce::ValueTree parse (const juce::String& text);

// The tree of a binary state block as the framework writes it: the four bytes "VC2!", the text's
// length (32-bit little-endian, above 0) and the text, read up to that length, the block's end or
// a zero byte, whichever comes first. Invalid for anything else.
juce::ValueTree fromBlock (const void* data, int sizeInBytes);
} // namespace qz::statetext
