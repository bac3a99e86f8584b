// Whether one entry of the browser's proxy bypass list covers a host.
//
// The entry is a regular expression (ECMAScript, case-sensitive) that must
// match the whole host; an entry that begins with "*" is matched back to front
// (entry and host reversed byte by byte), so the leading wildcard stands for
// any text in front of the rest. Entries are used as stored: no trimming, no
// case folding. An entry that does not compile (or uses a back-reference) is
// no match; an entry or host longer than kMaxBypassLength bytes is no match.
// Matching takes time polynomial in the lengths, whatever the pattern.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxBypassLength = 256;

bool MatchProxyBypass(std::string host, std::string entry);
