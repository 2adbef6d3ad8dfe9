#pragma once

// A small DER writer for the few structures the signing code assembles from parts made
// elsewhere (a signature value computed by the page's crypto service, a certificate given as
// bytes): each function returns one complete element, tag and length included.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvex::signing::der {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t TAG_BOOLEAN = 0x01;
inline constexpr uint8_t TAG_INTEGER = 0x02;
inline constexpr uint8_t TAG_BIT_STRING = 0x03;
inline constexpr uint8_t TAG_OCTET_STRING = 0x04;
inline constexpr uint8_t TAG_NULL = 0x05;
inline constexpr uint8_t TAG_OID = 0x06;
inline constexpr uint8_t TAG_UTF8_STRING = 0x0C;
inline constexpr uint8_t TAG_UTC_TIME = 0x17;
inline constexpr uint8_t TAG_GENERALIZED_TIME = 0x18;
inline constexpr uint8_t TAG_SEQUENCE = 0x30;
inline constexpr uint8_t TAG_SET = 0x31;

// An element with the given tag around `content`.
Bytes element(uint8_t tag, std::span<const uint8_t> content);

// The concatenation of elements (the content of a SEQUENCE or SET).
Bytes join(std::initializer_list<std::span<const uint8_t>> parts);

Bytes sequence(std::initializer_list<std::span<const uint8_t>> parts);
Bytes set(std::initializer_list<std::span<const uint8_t>> parts);
// [n] EXPLICIT (constructed, context-specific) around one element or a run of elements.
Bytes explicitTag(int number, std::span<const uint8_t> content);
// [n] IMPLICIT for a constructed type: the content of the elements with tag [n].
Bytes implicitConstructed(int number, std::span<const uint8_t> content);

Bytes integer(long value);
// An INTEGER whose content bytes are given as they are (they must be a minimal encoding).
Bytes integerOfContent(std::span<const uint8_t> content);
Bytes boolean(bool value);
Bytes null();
// Dotted text, for example "1.2.840.113549.1.1.11".
Bytes objectIdentifier(std::string_view dotted);
Bytes utf8String(std::string_view text);
Bytes octetString(std::span<const uint8_t> content);
// A BIT STRING of whole bytes, with `unusedBits` low bits of the last byte unused.
Bytes bitString(std::span<const uint8_t> content, uint8_t unusedBits = 0);

// AlgorithmIdentifier with NULL parameters.
Bytes algorithmWithNull(std::string_view dotted);

// The length in bytes of the single element that starts `bytes`, or 0 when it is not a
// complete element (definite length only).
size_t elementLength(std::span<const uint8_t> bytes);

}  // namespace corvex::signing::der
