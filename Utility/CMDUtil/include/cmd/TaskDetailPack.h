// The packed form of a stored task document: the bytes compressed as one LZ4 block, the
// block written as Base64 text (standard alphabet, CR LF after every 80 characters of full
// groups, "=" padding after the last group), beside the document's length and its CRC-64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False when data is null, bytes is 0, memory runs out or the result is empty.
bool PackTaskDetail(const uint8_t* data, uint32_t bytes, std::u16string& text, uint64_t& checksum);
// *bytes: the capacity of out in, the bytes written out. A damaged text, a checksum that
// does not match or a buffer smaller than the document give false; out and *bytes are then
// untouched.
bool UnpackTaskDetail(const std::u16string& text, uint8_t* out, uint32_t* bytes, uint64_t checksum);

std::u16string Base64Encode(const uint8_t* data, uint32_t bytes);
// CR and LF are skipped, decoding stops at the first "=" or the end; "*" and "[" also read
// as 62, "-" and "]" as 63. False for any other character or when memory runs out.
bool Base64Decode(const std::u16string& text, std::vector<uint8_t>* out);
